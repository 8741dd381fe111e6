import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { PX_PER_MM } from '../../src/js/config.js';
import {
  graticuleLabel, groundSizeKm, pageBoundsAround, PRINT_FORMATS, scaleBarChoice, scaleBarLabels, usableSizeMm,
} from '../../src/js/print/PrintPages.js';
import { placeTickLabel } from '../../src/js/print/PrintRouteLayer.js';
import { getPrintRenderMode, getPrintSourceLabel } from '../../src/js/print/PrintSource.js';
import {
  boundsOverlap, mmToPrintPx, nmToPrintPxAtReferenceScale, pointsBounds, printRouteStyle, rotatedBounds,
} from '../../src/js/print/PrintSymbolSizes.js';

const near = (actual, expected, tolerance, label) => assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} ≠ ${expected}`);

describe('formats et emprise au sol', () => {
  test('surface utile et emprise de chaque format', () => {
    const cases = [
      ['a4-landscape', 250000, 277, 190, 69.25, 47.5],
      ['a4-portrait', 250000, 190, 277, 47.5, 69.25],
      ['a5-landscape', 500000, 190, 128, 95, 64],
      ['a5-portrait', 100000, 128, 190, 12.8, 19],
    ];
    for (const [format, scale, width, height, widthKm, heightKm] of cases) {
      const usable = usableSizeMm(PRINT_FORMATS[format]);
      assert.deepEqual(usable, { width, height }, format);
      const ground = groundSizeKm(scale, usable);
      near(ground.width, widthKm, 1e-9, `${format} largeur`);
      near(ground.height, heightKm, 1e-9, `${format} hauteur`);
    }
  });

  test('la page A4 au 1:250 000 couvre 69,25 × 47,5 km au sol, mesurés sur ses bords au centre', () => {
    const centre = { lat: 48.9, lng: 1.3 };
    const { bounds } = pageBoundsAround(centre, 250000, usableSizeMm(PRINT_FORMATS['a4-landscape']));
    // Le long du parallèle du centre, sur la sphère de Web Mercator (rayon équatorial).
    const widthKm = ((bounds.east - bounds.west) / 360) * 40075.016686 * Math.cos((centre.lat * Math.PI) / 180);
    const heightKm = ((bounds.north - bounds.south) * Math.PI * 6378.137) / 180;
    // Mercator : la largeur est exacte à la latitude du centre ; la hauteur l'est à 0,1 % près.
    near(widthKm, 69.25, 0.07, 'largeur');
    near(heightKm, 47.5, 0.05, 'hauteur');
    assert.ok(bounds.north > centre.lat && bounds.south < centre.lat && bounds.west < centre.lng && bounds.east > centre.lng);
  });

  test('une page plus au nord couvre plus de longitude pour la même taille au sol', () => {
    const usable = usableSizeMm(PRINT_FORMATS['a4-landscape']);
    const south = pageBoundsAround({ lat: 43, lng: 2 }, 250000, usable).bounds;
    const north = pageBoundsAround({ lat: 51, lng: 2 }, 250000, usable).bounds;
    assert.ok(north.east - north.west > south.east - south.west);
  });
});

describe('barre d’échelle', () => {
  test('la plus longue barre qui tient dans 50 mm', () => {
    const cases = [[100000, 2, 4], [250000, 5, 5], [500000, 10, 5], [1000000, 20, 4], [5000000, 100, 4], [100000000, 200, 4], [10000, 1, 4]];
    for (const [scale, totalNm, segments] of cases) {
      const bar = scaleBarChoice(scale);
      assert.deepEqual([bar.totalNm, bar.segments], [totalNm, segments], `1:${scale}`);
    }
    near(scaleBarChoice(250000).lengthMm, 37.04, 1e-9, '5 NM au 1:250 000');
  });

  test('valeurs toutes quand le segment est entier, sinon à chaque demi-barre', () => {
    assert.deepEqual(scaleBarLabels({ totalNm: 5, segments: 5 }).map((label) => label.text), ['0', '1', '2', '3', '4', '5']);
    assert.deepEqual(scaleBarLabels({ totalNm: 2, segments: 4 }).map((label) => label.text), ['0', '1', '2']);
    assert.deepEqual(scaleBarLabels({ totalNm: 1, segments: 4 }).map((label) => label.text), ['0', '0,5', '1']);
  });
});

describe('tailles sur le papier', () => {
  test('style de route imprimé', () => {
    const style = printRouteStyle({ lineColor: '#ff00ff' });
    assert.equal(style.lineColor, '#ff00ff');
    near(style.lineWeight / PX_PER_MM, 0.6, 1e-9, 'trait');
    near(style.hdgWidth / PX_PER_MM, 9, 0.5 / PX_PER_MM, 'cadre');
    near(style.hdgFont / PX_PER_MM, 3.6, 0.02, 'police du cadre');
    near(style.tickFont / PX_PER_MM, 3, 0.5 / PX_PER_MM, 'police des repères');
    // Le bord du cadre reste à plus d'1 mm plus le demi-halo de l'axe de la route.
    assert.ok(style.hdgOffset - style.hdgWidth / 2 > mmToPrintPx(1) + style.haloWeight / 2);
  });

  test('1 NM au 1:500 000 fait 3,704 mm de papier', () => {
    near(nmToPrintPxAtReferenceScale(1) / PX_PER_MM, 3.704, 1e-9, '1 NM');
  });

  test('boîtes tournées, boîtes de points, chevauchement strict', () => {
    assert.deepEqual(roundBox(rotatedBounds(100, 100, 40, 10, 90)), { minX: 95, minY: 80, maxX: 105, maxY: 120 });
    assert.deepEqual(roundBox(rotatedBounds(100, 100, 40, 10, 90, 0, -20)), { minX: 115, minY: 80, maxX: 125, maxY: 120 });
    assert.deepEqual(roundBox(rotatedBounds(0, 0, 10, 10, 0, 0, 0, 2)), { minX: -7, minY: -7, maxX: 7, maxY: 7 });
    assert.deepEqual(pointsBounds([{ x: 1, y: 5 }, { x: 4, y: -2 }], 1), { minX: 0, minY: -3, maxX: 5, maxY: 6 });
    const a = { minX: 0, minY: 0, maxX: 10, maxY: 10 };
    assert.equal(boundsOverlap(a, { minX: 10, minY: 0, maxX: 20, maxY: 10 }), false, 'bords qui se touchent');
    assert.equal(boundsOverlap(a, { minX: 9.9, minY: 9.9, maxX: 20, maxY: 20 }), true, 'coin commun');
    assert.equal(boundsOverlap(a, { minX: 0, minY: 10, maxX: 10, maxY: 20 }), false, 'dessus');
  });
});

function roundBox(box) {
  return Object.fromEntries(Object.entries(box).map(([key, value]) => [key, Math.round(value * 1e6) / 1e6 + 0]));
}

describe('étiquettes des repères de temps', () => {
  const anchor = { x: 100, y: 100 };
  const normal = { x: 0, y: -1 };
  const size = { width: 20, height: 10 };
  const box = (minX, minY, maxX, maxY) => ({ minX, minY, maxX, maxY });
  test('premier côté libre, sinon l’autre, sinon rien', () => {
    const cases = [
      ['tout est libre', [], { x: 100, y: 70 }],
      ['cadre de cap au-dessus', [box(80, 50, 120, 85)], { x: 100, y: 130 }],
      ['flèche du plan dessous, cadre au-dessus', [box(80, 50, 120, 85), box(80, 120, 120, 140)], null],
      ['obstacle qui touche seulement', [box(80, 50, 120, 65)], { x: 100, y: 70 }],
    ];
    for (const [label, occupied, expected] of cases) {
      const placed = placeTickLabel(anchor, normal, 30, size, 0, occupied);
      assert.deepEqual(placed && { x: placed.x, y: placed.y }, expected, label);
    }
  });
});

describe('fonds de carte', () => {
  test('moteur et étiquette par fond', () => {
    const cases = [['oaci', 'oaci-vector', 'OACI'], ['weather', 'oaci-vector', 'Météo'], ['aip', 'raster', 'OpenTopo'],
      ['ign', 'raster', 'IGN OACI'], ['sat', 'raster', 'Satellite'], ['autre', 'raster', 'Carte'], ['toString', 'raster', 'Carte']];
    for (const [source, mode, label] of cases) {
      assert.equal(getPrintRenderMode(source), mode, source);
      assert.equal(getPrintSourceLabel(source), label, source);
    }
  });

  test('repères du quadrillage', () => {
    assert.equal(graticuleLabel(48.5, true), "48°30'N");
    assert.equal(graticuleLabel(2, false), '2°E');
    assert.equal(graticuleLabel(-1.1666667, false), "1°10'W");
  });
});
