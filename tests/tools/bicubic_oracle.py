#!/usr/bin/python3
"""Oracle indépendant de l'interpolation bicubique bornée des grilles de zone météo de la page,
écrit avec scipy sous forme de splines d'Hermite (CubicHermiteSpline, pentes centrées de
Catmull-Rom) plutôt que le polynôme développé de la page.

Entrée (stdin, JSON) : {"cases": [{"width", "height", "values" (lignes depuis le nord-ouest),
"gx", "gy" (position en cellules depuis le coin nord-ouest)}]}.
Sortie (stdout, JSON) : {"values": [valeur attendue par cas]}.
"""

import json
import math
import sys

import numpy as np
from scipy.interpolate import CubicHermiteSpline


def catmull_rom(p, t):
    spline = CubicHermiteSpline([0.0, 1.0], [p[1], p[2]], [(p[2] - p[0]) / 2.0, (p[3] - p[1]) / 2.0])
    return float(spline(t))


def bounded_bicubic(case):
    grid = np.array(case["values"], dtype=float).reshape(case["height"], case["width"])
    gx, gy = case["gx"], case["gy"]
    north, west = int(math.floor(gy)), int(math.floor(gx))
    x, y = gx - west, gy - north
    # Colonnes ouest-1 … est+1, lignes sud+1, sud, nord, nord-1 (du sud au nord).
    block = grid[[north + 2, north + 1, north, north - 1]][:, [west - 1, west, west + 1, west + 2]]
    rows = [catmull_rom(block[r], x) for r in range(4)]
    value = catmull_rom(rows, 1.0 - y)
    corners = grid[north:north + 2, west:west + 2]
    return min(float(corners.max()), max(float(corners.min()), value))


def main():
    cases = json.load(sys.stdin)["cases"]
    json.dump({"values": [bounded_bicubic(case) for case in cases]}, sys.stdout)


if __name__ == "__main__":
    main()
