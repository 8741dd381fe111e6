#!/usr/bin/python3
"""Oracle indépendant du filtre de position de la page, écrit avec numpy sous la forme matricielle
générale (F·P·Fᵀ + Q, K = P·Hᵀ·S⁻¹, P = (I − K·H)·P) plutôt que les formules développées de la page.

Entrée (stdin, JSON) : {"q", "qHeading", "fixes": [{lat, lon, accM, speed, speedAccM, headingDeg,
headingAccDeg, hasVel, tSec, projectAt: [secondes]}]}.
Sortie (stdout, JSON) : pour chaque point, l'état des trois filtres, l'origine et les poses demandées.
"""

import json
import math
import sys

import numpy as np

EARTH_R = 6378137.0
DEG = math.pi / 180


def clamp_sigma(value, low, high):
    if value is None or not math.isfinite(value):
        return high
    return min(max(value, low), high)


def wrap360(deg):
    return math.fmod(math.fmod(deg, 360) + 360, 360)


def wrap180(deg):
    return wrap360(deg + 180) - 180


class Axis:
    def __init__(self):
        self.x = np.zeros(2)
        self.P = np.zeros((2, 2))

    def init(self, pos, vel, pos_var, vel_var):
        self.x = np.array([pos, vel], dtype=float)
        self.P = np.diag([pos_var, vel_var]).astype(float)

    def predict(self, dt, q):
        F = np.array([[1.0, dt], [0.0, 1.0]])
        Q = q * np.array([[dt**4 / 4, dt**3 / 2], [dt**3 / 2, dt**2]])
        self.x = F @ self.x
        self.P = F @ self.P @ F.T + Q

    def update(self, H, z, r):
        H = np.asarray(H, dtype=float)
        S = H @ self.P @ H + r
        K = self.P @ H / S
        self.x = self.x + K * (z - H @ self.x)
        self.P = (np.eye(2) - np.outer(K, H)) @ self.P

    def state(self):
        return [self.x[0], self.x[1], self.P[0, 0], self.P[0, 1], self.P[1, 0], self.P[1, 1]]


class Tracker:
    def __init__(self, q, q_heading):
        self.q, self.q_heading = q, q_heading
        self.east, self.north, self.track = Axis(), Axis(), Axis()
        self.track_active = False
        self.track_t = 0.0
        self.initialized = False
        self.last_t = 0.0

    def set_origin(self, lat, lon):
        self.lat0, self.lon0 = lat, wrap180(lon)
        self.m_lat = EARTH_R * DEG
        self.m_lon = EARTH_R * math.cos(lat * DEG) * DEG

    def to_lat_lon(self, e, n):
        return self.lat0 + n / self.m_lat, wrap180(self.lon0 + e / self.m_lon)

    def on_gps(self, f):
        r_pos = clamp_sigma(f["accM"], 3, 100) ** 2
        has_vel = f["hasVel"]
        r_vel = clamp_sigma(f["speedAccM"], 0.5, 50) ** 2 if has_vel else 30.0**2
        v = np.array([math.sin(f["headingDeg"] * DEG), math.cos(f["headingDeg"] * DEG)]) * f["speed"] if has_vel else np.zeros(2)
        if not self.initialized:
            self.set_origin(f["lat"], f["lon"])
            self.east.init(0, v[0], r_pos, r_vel)
            self.north.init(0, v[1], r_pos, r_vel)
            self.last_t = f["tSec"]
            self.initialized = True
            self.update_track(f)
            return
        dt = f["tSec"] - self.last_t
        dt = 0.001 if dt <= 0 else min(dt, 5.0)
        z = np.array([wrap180(f["lon"] - self.lon0) * self.m_lon, (f["lat"] - self.lat0) * self.m_lat])
        for axis, zi, vi in ((self.east, z[0], v[0]), (self.north, z[1], v[1])):
            axis.predict(dt, self.q)
            axis.update([1, 0], zi, r_pos)
        if has_vel:
            self.east.update([0, 1], v[0], r_vel)
            self.north.update([0, 1], v[1], r_vel)
        self.last_t = f["tSec"]
        lat, lon = self.to_lat_lon(self.east.x[0], self.north.x[0])
        self.set_origin(lat, lon)
        self.east.x[0] = 0.0
        self.north.x[0] = 0.0
        self.update_track(f)

    def update_track(self, f):
        h = f["headingDeg"]
        if not f["hasVel"] or not math.isfinite(h) or h < 0:
            return
        r = clamp_sigma(f["headingAccDeg"], 2, 45) ** 2
        elapsed = f["tSec"] - self.track_t
        if not self.track_active or elapsed > 3:
            self.track.init(h, 0, r, 30.0**2)
            self.track_active = True
        else:
            self.track.predict(max(0.0, elapsed), self.q_heading)
            z = h
            while z - self.track.x[0] > 180:
                z -= 360
            while z - self.track.x[0] < -180:
                z += 360
            self.track.update([1, 0], z, r)
        self.track_t = f["tSec"]

    def project(self, now):
        dt = min(max(now - self.last_t, 0.0), 3.0)
        lat, lon = self.to_lat_lon(self.east.x[0] + self.east.x[1] * dt, self.north.x[0] + self.north.x[1] * dt)
        speed = float(np.hypot(self.east.x[1], self.north.x[1]))
        if self.track_active:
            track = wrap360(self.track.x[0])
        else:
            track = wrap360(math.atan2(self.east.x[1], self.north.x[1]) / DEG)
        return {"lat": lat, "lon": lon, "speed": speed, "trackDeg": track, "moving": speed > 1.0}


def main():
    scenario = json.load(sys.stdin)
    tracker = Tracker(scenario["q"], scenario["qHeading"])
    steps = []
    for fix in scenario["fixes"]:
        tracker.on_gps(fix)
        steps.append({
            "east": [float(v) for v in tracker.east.state()],
            "north": [float(v) for v in tracker.north.state()],
            "track": [float(v) for v in tracker.track.state()] if tracker.track_active else None,
            "origin": [tracker.lat0, tracker.lon0],
            "poses": [tracker.project(t) for t in fix.get("projectAt", [])],
        })
    json.dump({"numpy": np.__version__, "steps": steps}, sys.stdout)


if __name__ == "__main__":
    main()
