// Entier non signé en varint (7 bits par octet, poids faibles d'abord), commun aux répertoires
// PMTiles et au protobuf des tuiles vectorielles.
export function pushVarint(bytes, value) {
  let rest = value;
  while (rest >= 0x80) {
    bytes.push((rest % 0x80) | 0x80);
    rest = Math.floor(rest / 0x80);
  }
  bytes.push(rest);
}
