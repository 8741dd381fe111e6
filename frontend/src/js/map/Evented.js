// Émetteur d'événements des objets de carte et des cibles de détection.

// Noms d'événements séparés par des blancs : « mouseover mouseout ».
export function eventTypes(types) {
  return String(types ?? '').split(/\s+/).filter(Boolean);
}

export class Evented {
  // Type → ensemble d'écoutes { fn, context, once } ; la même fonction ajoutée deux fois fait
  // deux écoutes.
  #listeners = new Map();

  on(types, fn, context) {
    for (const type of eventTypes(types)) this.#add(type, { fn, context, once: false });
    return this;
  }

  once(types, fn, context) {
    for (const type of eventTypes(types)) this.#add(type, { fn, context, once: true });
    return this;
  }

  // Sans type : tout part. Sinon, par type, les écoutes de cette fonction (toutes sans fonction)
  // et de ce contexte (tous sans contexte).
  off(types, fn, context) {
    if (!types) {
      this.#listeners.clear();
      return this;
    }
    for (const type of eventTypes(types)) {
      const records = this.#listeners.get(type);
      if (!records) continue;
      for (const record of records) {
        if ((fn === undefined || record.fn === fn) && (context === undefined || record.context === context)) {
          this.#forget(type, records, record);
        }
      }
    }
    return this;
  }

  hasListeners(type) {
    return (this.#listeners.get(type)?.size ?? 0) > 0;
  }

  // Les écoutes présentes au départ sont toutes appelées, dans l'ordre d'ajout. Une écoute
  // unique part avant son appel et n'est jamais appelée deux fois : ni un nouvel envoi du même
  // événement pendant l'appel, ni une erreur qu'elle lève ne la laissent inscrite.
  fire(type, data = {}) {
    const records = this.#listeners.get(type);
    if (!records || records.size === 0) return this;
    const event = { ...data, type, target: this };
    for (const record of [...records]) {
      if (record.once) {
        if (!records.has(record)) continue;
        this.#forget(type, records, record);
      }
      record.fn.call(record.context ?? this, event);
    }
    return this;
  }

  #add(type, record) {
    if (!this.#listeners.has(type)) this.#listeners.set(type, new Set());
    this.#listeners.get(type).add(record);
  }

  #forget(type, records, record) {
    records.delete(record);
    if (records.size === 0 && this.#listeners.get(type) === records) this.#listeners.delete(type);
  }
}
