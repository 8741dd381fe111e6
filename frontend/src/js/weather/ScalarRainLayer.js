// Couche de pluie GPU : tuiles PNG d'une archive PMTiles dont le rouge porte un code
// logarithmique du taux en mm/h, décodées par pixel sur la carte graphique, colorées par une
// rampe de type radar et dessinées en points, traits ou quadrillage selon le taux.

import { sanitizeWeatherRenderTuning } from './WeatherRenderTuning.js';

const MERCATOR_MAX_LAT = 85.05112878;
const DEFAULT_MAX_ZOOM = 6;
const MAX_TEXTURES = 160;
const MAX_ARCHIVES = 3;
const TILE_LIST_CACHE = 32;
const FALLBACK_COLOUR = [125, 228, 255];

export const DEFAULT_SCALAR_RAIN_STOPS = Object.freeze([
  [0.1, '#9ad4ff', 0], [0.5, '#5aa9f0', 0.35], [1, '#2f7fe0', 0.45], [2.5, '#1fa64a', 0.58], [5, '#7cc92e', 0.66],
  [10, '#f5d423', 0.76], [20, '#f5901e', 0.84], [50, '#e5322a', 0.9], [100, '#c822b8', 0.94],
].map(([rateMmH, color, opacity]) => Object.freeze({ rateMmH, color, opacity })));

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const num = (value, fallback) => {
  const parsed = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(parsed) ? parsed : fallback;
};
const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const smoothstep = (low, high, x) => {
  const r = clamp((x - low) / (high - low), 0, 1);
  return r * r * (3 - 2 * r);
};

export function normalizeScalarRainStyle(style) {
  const given = isObject(style) ? style : {};
  const input = isObject(given.encoding) ? given.encoding : {};
  const { accumulationHours, ...rest } = input;
  void accumulationHours;
  const maximumRateMmH = clamp(num(input.maximumRateMmH, 100), 1, 500);
  const minimumVisibleRateMmH = clamp(num(input.minimumVisibleRateMmH, 0.15), 0, maximumRateMmH - 0.01);
  const fullyVisibleRateMmH = clamp(
    num(input.fullyVisibleRateMmH, Math.max(0.25, minimumVisibleRateMmH + 0.01)), minimumVisibleRateMmH + 0.01, maximumRateMmH,
  );
  // Bornes gardées : le shader prend le logarithme du rapport des taux.
  const minimumCode = clamp(Math.round(num(input.minimumCode, 1)), 1, 254);
  const encoding = {
    ...rest,
    noDataCode: num(input.noDataCode, 0),
    minimumCode,
    maximumCode: clamp(Math.round(num(input.maximumCode, 255)), minimumCode + 1, 255),
    minimumRateMmH: clamp(num(input.minimumRateMmH, 0.05), 0.001, maximumRateMmH / 2),
    maximumRateMmH,
    minimumVisibleRateMmH,
    fullyVisibleRateMmH,
    displayUnit: 'mm/h',
  };
  const ownStops = input.displayUnit === 'mm/h' && Array.isArray(given.colorStops) ? given.colorStops : null;
  let colorStops = (ownStops ?? []).filter(isObject).map((stop) => ({
    rateMmH: clamp(num(stop.rateMmH, 0), 0, maximumRateMmH),
    color: typeof stop.color === 'string' && /^#[0-9a-f]{6}$/i.test(stop.color) ? stop.color : '#7de4ff',
    opacity: clamp(num(stop.opacity, 0), 0, 1),
  })).sort((a, b) => a.rateMmH - b.rateMmH);
  if (colorStops.length === 0) colorStops = DEFAULT_SCALAR_RAIN_STOPS.map((stop) => ({ ...stop }));
  const patterns = isObject(given.patterns) ? given.patterns : {};
  return {
    ...given,
    rendering: typeof given.rendering === 'string' && given.rendering ? given.rendering : 'scalar-webgl-pattern',
    encoding,
    colorStops,
    patterns,
    patternSize: clamp(num(patterns['rain-dots']?.size, 5), 2, 16),
  };
}

export function scalarRainRateForCode(code, style) {
  const { minimumCode, maximumCode, minimumRateMmH, maximumRateMmH } = normalizeScalarRainStyle(style).encoding;
  if (typeof code !== 'number' || !Number.isFinite(code) || code < minimumCode) return null;
  const ratio = clamp((code - minimumCode) / Math.max(1, maximumCode - minimumCode), 0, 1);
  return minimumRateMmH * Math.exp(ratio * Math.log(maximumRateMmH / minimumRateMmH));
}

export function scalarRainVisibilityForRate(rate, style) {
  const { minimumVisibleRateMmH, fullyVisibleRateMmH } = normalizeScalarRainStyle(style).encoding;
  if (!(rate > minimumVisibleRateMmH)) return 0;
  if (rate >= fullyVisibleRateMmH) return 1;
  return smoothstep(minimumVisibleRateMmH, fullyVisibleRateMmH, rate);
}

function rgbOf(color) {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(typeof color === 'string' ? color : '');
  return match ? match.slice(1).map((hex) => parseInt(hex, 16)) : FALLBACK_COLOUR;
}

// Palette de 256 entrées RGBA : 0 transparent, chaque code coloré par interpolation des deux
// paliers qui l'encadrent sur log(1 + taux).
export function createScalarRainColorLut(style) {
  const normalized = normalizeScalarRainStyle(style);
  const stops = normalized.colorStops.map((stop) => ({
    at: Math.log1p(stop.rateMmH), rgb: rgbOf(stop.color), opacity: stop.opacity,
  }));
  const lut = new Uint8Array(256 * 4);
  for (let code = 1; code < 256; code += 1) {
    const rate = scalarRainRateForCode(code, normalized);
    if (rate === null) continue;
    const at = Math.log1p(rate);
    let rgb;
    let opacity;
    if (at <= stops[0].at) ({ rgb, opacity } = stops[0]);
    else if (at >= stops.at(-1).at) ({ rgb, opacity } = stops.at(-1));
    else {
      const upper = stops.findIndex((stop) => stop.at >= at);
      const a = stops[upper - 1];
      const b = stops[upper];
      const f = b.at === a.at ? 0 : (at - a.at) / (b.at - a.at);
      rgb = a.rgb.map((channel, i) => channel + (b.rgb[i] - channel) * f);
      opacity = a.opacity + (b.opacity - a.opacity) * f;
    }
    lut.set([Math.round(rgb[0]), Math.round(rgb[1]), Math.round(rgb[2]), Math.round(opacity * 255)], code * 4);
  }
  return lut;
}

const tileLists = new Map();

function mercatorRow(lat, n) {
  const phi = (clamp(lat, -MERCATOR_MAX_LAT, MERCATOR_MAX_LAT) * Math.PI) / 180;
  return Math.floor(((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * n);
}

// Tuiles visibles à un zoom, colonnes déroulées au-delà de l'antiméridien ; listes gardées.
export function visibleScalarRainTiles(bounds, zoom, marginTiles = 0) {
  const z = Math.max(0, Math.floor(num(zoom, 0)));
  const n = 2 ** z;
  let west = num(bounds?.west, -180);
  let east = num(bounds?.east, 180);
  const north = num(bounds?.north, MERCATOR_MAX_LAT);
  const south = num(bounds?.south, -MERCATOR_MAX_LAT);
  const margin = Math.max(0, Math.floor(num(marginTiles, 0)));
  while (east < west) east += 360;
  let x0;
  let x1;
  if (east - west >= 360) {
    x0 = 0;
    x1 = n - 1;
  } else {
    x0 = Math.floor(((west + 180) / 360) * n) - margin;
    x1 = Math.floor(((east + 180) / 360) * n - 1e-9) + margin;
  }
  const y0 = clamp(mercatorRow(north, n) - margin, 0, n - 1);
  const y1 = clamp(mercatorRow(south, n) + margin, 0, n - 1);
  const cacheKey = `${z}/${x0}/${x1}/${y0}/${y1}`;
  const cached = tileLists.get(cacheKey);
  if (cached) return cached;
  const tiles = [];
  for (let worldX = x0; worldX <= x1; worldX += 1) {
    const x = ((worldX % n) + n) % n;
    for (let y = y0; y <= y1; y += 1) tiles.push({ z, x, y, worldX, key: `${z}/${x}/${y}` });
  }
  tileLists.set(cacheKey, tiles);
  if (tileLists.size > TILE_LIST_CACHE) tileLists.delete(tileLists.keys().next().value);
  return tiles;
}

// --- Programme GPU ----------------------------------------------------------------------

const VERTEX_BODY = `
uniform mat4 u_matrix;
IN vec2 a_pos;
IN vec2 a_uv;
OUT vec2 v_uv;
void main() {
  v_uv = a_uv;
  gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
}`;

const FRAGMENT_BODY = `
precision highp float;
uniform sampler2D u_tile;
uniform sampler2D u_palette;
uniform vec4 u_rates;
uniform vec2 u_codes;
uniform float u_opacity;
uniform float u_pitch;
uniform float u_dot;
uniform float u_line;
uniform vec2 u_thresholds;
IN vec2 v_uv;
FRAG_DECL
float rateForCode(float code) {
  float ratio = clamp((code - u_codes.x) / max(1.0, u_codes.y - u_codes.x), 0.0, 1.0);
  return u_rates.x * exp(ratio * log(u_rates.y / u_rates.x));
}
void main() {
  float code = TEX(u_tile, v_uv).r * 255.0;
  if (code < 0.5 || code < u_codes.x - 0.5) discard;
  float rate = rateForCode(code);
  float visible = smoothstep(u_rates.z, u_rates.w, rate);
  vec4 colour = TEX(u_palette, vec2((code + 0.5) / 256.0, 0.5));
  vec2 cell = mod(gl_FragCoord.xy, u_pitch);
  vec2 d = min(cell, u_pitch - cell);
  float edge = max(0.55, fwidth(d.x) + fwidth(d.y));
  float dots = 1.0 - smoothstep(u_dot - edge * 0.5, u_dot + edge * 0.5, length(d));
  float half_ = u_line * 0.5;
  float lineY = 1.0 - smoothstep(half_ - edge * 0.5, half_ + edge * 0.5, d.y);
  float lineX = 1.0 - smoothstep(half_ - edge * 0.5, half_ + edge * 0.5, d.x);
  float crossed = max(lineX, lineY);
  float medium = smoothstep(0.85 * u_thresholds.x, 1.15 * u_thresholds.x, rate);
  float strong = smoothstep(0.88 * u_thresholds.y, 1.12 * u_thresholds.y, rate);
  float pattern = mix(mix(dots, lineY, medium), crossed, strong);
  float alpha = colour.a * pattern * visible * u_opacity;
  if (alpha < 0.002) discard;
  FRAG_OUT = vec4(colour.rgb, alpha);
}`;

const isWebGl2 = (gl) => typeof globalThis.WebGL2RenderingContext === 'function' && gl instanceof globalThis.WebGL2RenderingContext;

export function scalarRainShaderSources(webgl2 = true) {
  if (webgl2) {
    return {
      vertex: `#version 300 es\n${VERTEX_BODY.replaceAll('IN ', 'in ').replaceAll('OUT ', 'out ')}`,
      fragment: `#version 300 es\n${FRAGMENT_BODY.replace('FRAG_DECL', 'out vec4 fragColour;').replaceAll('IN ', 'in ')
        .replaceAll('TEX(', 'texture(').replace('FRAG_OUT', 'fragColour')}`,
    };
  }
  return {
    vertex: VERTEX_BODY.replaceAll('IN ', 'attribute ').replaceAll('OUT ', 'varying '),
    fragment: `#extension GL_OES_standard_derivatives : enable\n${FRAGMENT_BODY.replace('FRAG_DECL', '')
      .replaceAll('IN ', 'varying ').replaceAll('TEX(', 'texture2D(').replace('FRAG_OUT', 'gl_FragColor')}`,
  };
}

function compile(gl, type, source) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    const message = gl.getShaderInfoLog(shader) || 'compilation GLSL impossible';
    gl.deleteShader(shader);
    throw new Error(message);
  }
  return shader;
}

// Programme et emplacements, résolus une fois.
export function createScalarRainProgram(gl) {
  const webgl2 = isWebGl2(gl);
  if (!webgl2) gl.getExtension('OES_standard_derivatives');
  const sources = scalarRainShaderSources(webgl2);
  const vertex = compile(gl, gl.VERTEX_SHADER, sources.vertex);
  const fragment = compile(gl, gl.FRAGMENT_SHADER, sources.fragment);
  const program = gl.createProgram();
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.linkProgram(program);
  gl.deleteShader(vertex);
  gl.deleteShader(fragment);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    const message = gl.getProgramInfoLog(program) || 'édition de liens GLSL impossible';
    gl.deleteProgram(program);
    throw new Error(message);
  }
  const uniforms = Object.fromEntries(['u_matrix', 'u_tile', 'u_palette', 'u_rates', 'u_codes', 'u_opacity', 'u_pitch',
    'u_dot', 'u_line', 'u_thresholds'].map((name) => [name, gl.getUniformLocation(program, name)]));
  return { program, uniforms, attributes: { pos: gl.getAttribLocation(program, 'a_pos'), uv: gl.getAttribLocation(program, 'a_uv') } };
}

// Uniformes d'une image : encodage, opacité, pas du motif et seuils en pixels d'écran.
export function scalarRainUniformValues(style, tuning, opacity, pixelRatio = 1) {
  const { encoding, patternSize } = normalizeScalarRainStyle(style);
  const rain = sanitizeWeatherRenderTuning(tuning).rain;
  const ratio = Math.max(1, num(pixelRatio, 1));
  const medium = clamp(rain.mediumThresholdMmH, 0.1, 20);
  return {
    rates: [encoding.minimumRateMmH, encoding.maximumRateMmH, encoding.minimumVisibleRateMmH, encoding.fullyVisibleRateMmH],
    codes: [encoding.minimumCode, encoding.maximumCode],
    opacity: clamp(num(opacity, 1), 0, 1),
    pitch: (patternSize / Math.sqrt(rain.densityMultiplier)) * ratio,
    dot: rain.dotRadius * ratio,
    line: rain.lineWidth * ratio,
    thresholds: [medium, clamp(rain.strongThresholdMmH, 0.2, 100)],
  };
}

export function setScalarRainUniforms(gl, located, values, matrix) {
  const u = located.uniforms;
  gl.uniformMatrix4fv(u.u_matrix, false, matrix);
  gl.uniform1i(u.u_tile, 0);
  gl.uniform1i(u.u_palette, 1);
  gl.uniform4fv(u.u_rates, values.rates);
  gl.uniform2fv(u.u_codes, values.codes);
  gl.uniform1f(u.u_opacity, values.opacity);
  gl.uniform1f(u.u_pitch, values.pitch);
  gl.uniform1f(u.u_dot, values.dot);
  gl.uniform1f(u.u_line, values.line);
  gl.uniform2fv(u.u_thresholds, values.thresholds);
}

export function uploadScalarRainPalette(gl, texture, style) {
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 256, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, createScalarRainColorLut(style));
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
}

function matrixOf(args) {
  const candidate = args?.defaultProjectionData?.mainMatrix ?? args?.modelViewProjectionMatrix ?? args;
  return candidate && candidate.length === 16 ? candidate : null;
}

// --- Couche de la carte -----------------------------------------------------------------

export function createScalarRainLayer({ id, url, maxZoom = DEFAULT_MAX_ZOOM, style, tuning, opacity = 1 } = {}) {
  const layer = {
    id,
    type: 'custom',
    renderingMode: '2d',
    url,
    maxZoom: num(maxZoom, DEFAULT_MAX_ZOOM),
    style: normalizeScalarRainStyle(style),
    tuning: sanitizeWeatherRenderTuning(tuning),
    opacity: clamp(num(opacity, 1), 0, 1),
    visible: true,
    map: null,
    gl: null,
    archives: new Map(),
    located: null,
    buffer: null,
    quad: new Float32Array(16),
    palette: null,
    textures: new Map(),
    decoded: new Map(),
    pending: new Set(),
    empty: new Set(),
    shownZoom: null,
    removed: false,
    clock: 0,
  };

  const repaint = () => layer.map?.triggerRepaint?.();
  const tileKey = (tile) => `${layer.url}#${tile.key}`;

  function archive() {
    let reader = layer.archives.get(layer.url);
    if (reader) {
      layer.archives.delete(layer.url);
      layer.archives.set(layer.url, reader);
      return reader;
    }
    const PMTiles = globalThis.pmtiles?.PMTiles;
    if (typeof PMTiles !== 'function') throw new Error('Lecteur PMTiles indisponible');
    reader = new PMTiles(layer.url);
    layer.archives.set(layer.url, reader);
    if (layer.archives.size > MAX_ARCHIVES) layer.archives.delete(layer.archives.keys().next().value);
    return reader;
  }

  const settled = (tile) => {
    const key = tileKey(tile);
    return layer.textures.has(key) || layer.decoded.has(key) || layer.empty.has(key);
  };

  function request(tile) {
    const key = tileKey(tile);
    if (settled(tile) || layer.pending.has(key)) return;
    layer.pending.add(key);
    const reader = archive();
    Promise.resolve()
      .then(() => reader.getZxy(tile.z, tile.x, tile.y))
      .then(async (answer) => {
        if (layer.removed) return;
        if (!answer?.data) {
          layer.empty.add(key);
          return;
        }
        const bitmap = await globalThis.createImageBitmap(new Blob([answer.data], { type: 'image/png' }), {
          premultiplyAlpha: 'none', colorSpaceConversion: 'none',
        });
        if (layer.removed) bitmap.close?.();
        else layer.decoded.set(key, bitmap);
      })
      .catch(() => {
        layer.empty.add(key);
        console.warn(`[Météo] Tuile de pluie ${tile.key} indisponible`);
      })
      .finally(() => {
        layer.pending.delete(key);
        repaint();
      });
  }

  function upload(gl) {
    for (const [key, bitmap] of layer.decoded) {
      const texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
      gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      bitmap.close?.();
      layer.textures.set(key, { texture, used: layer.clock });
    }
    layer.decoded.clear();
  }

  function evict(gl, drawn) {
    if (layer.textures.size <= MAX_TEXTURES) return;
    const candidates = [...layer.textures].filter(([key]) => !drawn.has(key)).sort((a, b) => a[1].used - b[1].used);
    for (const [key, entry] of candidates) {
      if (layer.textures.size <= MAX_TEXTURES) break;
      gl.deleteTexture(entry.texture);
      layer.textures.delete(key);
    }
  }

  function viewBounds() {
    const bounds = layer.map.getBounds();
    return { west: bounds.getWest(), east: bounds.getEast(), north: bounds.getNorth(), south: bounds.getSouth() };
  }

  Object.assign(layer, {
    onAdd(map, gl) {
      layer.map = map;
      layer.gl = gl;
      layer.removed = false;
      archive();
      if (typeof globalThis.createImageBitmap !== 'function') throw new Error('Décodage PNG GPU indisponible');
      layer.located = createScalarRainProgram(gl);
      layer.buffer = gl.createBuffer();
      layer.palette = gl.createTexture();
      uploadScalarRainPalette(gl, layer.palette, layer.style);
    },
    onRemove(map, gl) {
      layer.removed = true;
      for (const entry of layer.textures.values()) gl.deleteTexture(entry.texture);
      for (const bitmap of layer.decoded.values()) bitmap.close?.();
      layer.textures.clear();
      layer.decoded.clear();
      layer.pending.clear();
      layer.empty.clear();
      if (layer.palette) gl.deleteTexture(layer.palette);
      if (layer.buffer) gl.deleteBuffer(layer.buffer);
      if (layer.located) gl.deleteProgram(layer.located.program);
      layer.palette = null;
      layer.buffer = null;
      layer.located = null;
    },
    render(gl, args) {
      if (!layer.visible || !layer.located || !layer.map) return;
      layer.clock += 1;
      const desired = clamp(Math.floor(layer.map.getZoom()), 0, layer.maxZoom);
      const bounds = viewBounds();
      const inView = visibleScalarRainTiles(bounds, desired, 0);
      if (layer.shownZoom === null || inView.every(settled)) layer.shownZoom = desired;
      for (const tile of visibleScalarRainTiles(bounds, desired, 1)) request(tile);
      if (layer.shownZoom !== desired) for (const tile of visibleScalarRainTiles(bounds, layer.shownZoom, 1)) request(tile);
      upload(gl);
      const matrix = matrixOf(args);
      if (!matrix) return;
      const { program, attributes } = layer.located;
      gl.useProgram(program);
      gl.enable(gl.BLEND);
      gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      gl.disable(gl.DEPTH_TEST);
      setScalarRainUniforms(gl, layer.located, scalarRainUniformValues(
        layer.style, layer.tuning, layer.opacity, globalThis.devicePixelRatio ?? 1,
      ), matrix);
      gl.activeTexture(gl.TEXTURE1);
      gl.bindTexture(gl.TEXTURE_2D, layer.palette);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindBuffer(gl.ARRAY_BUFFER, layer.buffer);
      gl.enableVertexAttribArray(attributes.pos);
      gl.enableVertexAttribArray(attributes.uv);
      gl.vertexAttribPointer(attributes.pos, 2, gl.FLOAT, false, 16, 0);
      gl.vertexAttribPointer(attributes.uv, 2, gl.FLOAT, false, 16, 8);
      const n = 2 ** layer.shownZoom;
      const drawn = new Set();
      for (const tile of visibleScalarRainTiles(bounds, layer.shownZoom, 1)) {
        const key = tileKey(tile);
        const entry = layer.textures.get(key);
        if (!entry) continue;
        const x0 = tile.worldX / n;
        const x1 = (tile.worldX + 1) / n;
        const y0 = tile.y / n;
        const y1 = (tile.y + 1) / n;
        layer.quad.set([x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1]);
        gl.bufferData(gl.ARRAY_BUFFER, layer.quad, gl.DYNAMIC_DRAW);
        gl.bindTexture(gl.TEXTURE_2D, entry.texture);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        entry.used = layer.clock;
        drawn.add(key);
      }
      evict(gl, drawn);
    },
    setArchive({ url: nextUrl, maxZoom: nextMaxZoom = DEFAULT_MAX_ZOOM, style: nextStyle } = {}) {
      const normalized = normalizeScalarRainStyle(nextStyle);
      const zoom = num(nextMaxZoom, DEFAULT_MAX_ZOOM);
      const styleChanged = JSON.stringify(normalized) !== JSON.stringify(layer.style);
      if (nextUrl === layer.url && zoom === layer.maxZoom && !styleChanged) return;
      layer.url = nextUrl;
      layer.maxZoom = zoom;
      layer.style = normalized;
      if (layer.gl && !layer.removed) {
        archive();
        if (styleChanged && layer.palette) uploadScalarRainPalette(layer.gl, layer.palette, normalized);
      }
      repaint();
    },
    setVisible(value) {
      layer.visible = Boolean(value);
      repaint();
    },
    setOpacity(value) {
      layer.opacity = clamp(num(value, 1), 0, 1);
      repaint();
    },
    setTuning(value) {
      layer.tuning = sanitizeWeatherRenderTuning(value);
      repaint();
    },
  });
  return layer;
}
