// Script classique chargé avant tous les autres : ajoute Array.prototype.at aux vues web qui ne
// l'ont pas.
(function installArrayAt() {
  'use strict';
  if (typeof Array.prototype.at === 'function') return;
  const MAX_SAFE_LENGTH = Math.pow(2, 53) - 1;
  function toInteger(value) {
    const number = Number(value);
    return Number.isNaN(number) ? 0 : Math.trunc(number);
  }
  Object.defineProperty(Array.prototype, 'at', {
    value: function at(index) {
      if (this === null || this === undefined) throw new TypeError('Array.at requires an object');
      const object = Object(this);
      const length = Math.min(Math.max(toInteger(object.length), 0), MAX_SAFE_LENGTH);
      const relative = toInteger(index);
      const offset = relative < 0 ? length + relative : relative;
      return offset < 0 || offset >= length ? undefined : object[offset];
    },
    writable: true,
    configurable: true,
    enumerable: false,
  });
})();
