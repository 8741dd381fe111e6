#!/usr/bin/python3
"""Table de référence des heures du soleil, calculée par PyEphem (paquet Debian python3-ephem),
indépendant du code de la page : lever et coucher (bord supérieur, horizon -0°34' de réfraction
normale, pas de réfraction propre à PyEphem), aube et crépuscule civils (centre à -6°).

Usage : /usr/bin/python3 tools/solar-reference/make-solar-reference.py > frontend/tests/utils/fixtures/solar-reference.json
"""

import json
import sys

import ephem

# Points de référence des aérodromes (degrés décimaux, est positif).
PLACES = [
    ("Marseille LFML", 43.4367, 5.2150),
    ("Lille LFQQ", 50.5633, 3.0869),
    ("Brest LFRB", 48.4472, -4.4186),
]
# Équinoxes et solstices de 2026, puis des dates entre eux où l'équation du temps est forte
# (février, novembre) et une année plus éloignée de J2000 (jour UTC).
DATES = ["2026-03-20", "2026-06-21", "2026-09-23", "2026-12-21",
         "2026-02-11", "2026-08-19", "2026-11-03", "2035-07-04"]


def iso(value):
    return ephem.Date(value).datetime().strftime("%Y-%m-%dT%H:%M:%SZ")


def events(lat, lng, day, horizon, use_center):
    observer = ephem.Observer()
    observer.lat = str(lat)
    observer.lon = str(lng)
    observer.elevation = 0
    observer.pressure = 0
    observer.horizon = horizon
    observer.date = day.replace("-", "/") + " 00:00:00"
    sun = ephem.Sun()
    rise = observer.next_rising(sun, use_center=use_center)
    observer.date = day.replace("-", "/") + " 00:00:00"
    set_ = observer.next_setting(sun, use_center=use_center)
    return iso(rise), iso(set_)


def main():
    rows = []
    for name, lat, lng in PLACES:
        for day in DATES:
            sunrise, sunset = events(lat, lng, day, "-0:34", False)
            dawn, dusk = events(lat, lng, day, "-6", True)
            rows.append({"place": name, "lat": lat, "lng": lng, "date": day,
                         "dawn": dawn, "sunrise": sunrise, "sunset": sunset, "dusk": dusk})
    table = {
        "source": f"PyEphem {ephem.__version__} (Debian python3-ephem), tools/solar-reference/make-solar-reference.py",
        "rows": rows,
    }
    json.dump(table, sys.stdout, indent=2, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
