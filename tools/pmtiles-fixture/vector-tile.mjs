// Codage d'une tuile vectorielle (format MVT 2, protobuf) écrit à la main : couches d'entités
// ponctuelles ou surfaciques, propriétés textuelles, coordonnées entières de la tuile.

import { pushVarint } from './varint.mjs';

export const TILE_EXTENT = 4096;

const GEOMETRY_TYPES = { Point: 1, Polygon: 3 };
const MOVE_TO = 1;
const LINE_TO = 2;
const CLOSE_PATH = 7;
const VARINT = 0;
const LENGTH_DELIMITED = 2;

const zigzag = (value) => (value < 0 ? -2 * value - 1 : 2 * value);
const command = (id, count) => (count << 3) | id;

// Message protobuf en construction : champs entiers, octets, chaînes et entiers « packed ».
class Message {
  bytes = [];

  varint(field, value) {
    pushVarint(this.bytes, field * 8 + VARINT);
    pushVarint(this.bytes, value);
    return this;
  }

  raw(field, content) {
    pushVarint(this.bytes, field * 8 + LENGTH_DELIMITED);
    pushVarint(this.bytes, content.length);
    for (const byte of content) this.bytes.push(byte);
    return this;
  }

  string(field, text) {
    return this.raw(field, new TextEncoder().encode(text));
  }

  message(field, message) {
    return this.raw(field, message.bytes);
  }

  packed(field, values) {
    const content = [];
    for (const value of values) pushVarint(content, value);
    return this.raw(field, content);
  }
}

// Aire de l'arpenteur en coordonnées de tuile (y vers le bas) : positive pour un contour extérieur.
function surveyorArea(ring) {
  let area = 0;
  ring.forEach(([x, y], index) => {
    const [nextX, nextY] = ring[(index + 1) % ring.length];
    area += x * nextY - nextX * y;
  });
  return area / 2;
}

function orientRing(ring, exterior) {
  return (surveyorArea(ring) > 0) === exterior ? ring : [...ring].reverse();
}

// Les déplacements sont relatifs au curseur, qui passe d'un contour au suivant.
function encodeGeometry(type, coordinates) {
  const commands = [];
  let cursorX = 0;
  let cursorY = 0;
  const moveCursor = ([x, y]) => {
    commands.push(zigzag(x - cursorX), zigzag(y - cursorY));
    cursorX = x;
    cursorY = y;
  };
  if (type === 'Point') {
    commands.push(command(MOVE_TO, 1));
    moveCursor(coordinates);
    return commands;
  }
  coordinates.forEach((ring, index) => {
    const [first, ...others] = orientRing(ring, index === 0);
    commands.push(command(MOVE_TO, 1));
    moveCursor(first);
    commands.push(command(LINE_TO, others.length));
    others.forEach(moveCursor);
    commands.push(command(CLOSE_PATH, 1));
  });
  return commands;
}

function encodeLayer({ name, features }) {
  const keys = [];
  const values = [];
  const indexOf = (list, item) => {
    if (!list.includes(item)) list.push(item);
    return list.indexOf(item);
  };
  const layer = new Message().varint(15, 2).string(1, name);
  for (const { type, coordinates, properties = {} } of features) {
    if (!(type in GEOMETRY_TYPES)) throw new Error(`type de géométrie non pris en charge : ${type}`);
    const tags = Object.entries(properties).flatMap(([key, value]) => {
      if (typeof value !== 'string') throw new Error(`propriété non textuelle : ${key}`);
      return [indexOf(keys, key), indexOf(values, value)];
    });
    const feature = new Message().packed(2, tags).varint(3, GEOMETRY_TYPES[type])
      .packed(4, encodeGeometry(type, coordinates));
    layer.message(2, feature);
  }
  for (const key of keys) layer.string(3, key);
  for (const value of values) layer.message(4, new Message().string(1, value));
  return layer.varint(5, TILE_EXTENT);
}

// Couches : [{ name, features: [{ type: 'Point' | 'Polygon', coordinates, properties }] }], les
// coordonnées d'un point étant [x, y] et celles d'une surface une liste de contours (l'extérieur
// d'abord, sans répéter le premier sommet).
export function encodeVectorTile(layers) {
  const tile = new Message();
  for (const layer of layers) tile.message(3, encodeLayer(layer));
  return Uint8Array.from(tile.bytes);
}
