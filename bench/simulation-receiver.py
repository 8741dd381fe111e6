#!/usr/bin/python3
"""Banc du récepteur simulateur : le vrai récepteur de Ventrel (build/bench/ventrel-simulation-bench)
contre une boucle Python nue de socket.recvfrom sur le même port UDP 49002, en tours alternés
A B A B A B. Un émetteur de la boucle locale envoie des phrases XGPS au rythme demandé (20 000/s
par défaut) ; chaque tour compte les trames traitées, le temps processeur du récepteur pendant
l'envoi, et vérifie que le dernier point envoyé est bien celui que l'état rend.

    bench/simulation-receiver.py [build/bench/ventrel-simulation-bench] [--rate 20000] [--seconds 3] [--rounds 3]
"""

import argparse
import json
import socket
import statistics
import subprocess
import sys
import time

PORT = 49002
SENTINEL = b"FIN"

BARE_RECEIVER = r"""
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", %d))
print("ready", flush=True)
assert sys.stdin.readline().strip() == "go"
start = time.process_time()
n = 0
last = None
while True:
    data, addr = s.recvfrom(65536)
    if data == %r:
        break
    n += 1
    last = data
cpu = time.process_time() - start
print(__import__("json").dumps({"cpuSeconds": cpu, "handled": n, "last": last.decode() if last else None}), flush=True)
""" % (PORT, SENTINEL)


def sentence(i):
    return ("XGPSBench,2.35,%.4f,300.5,90,51.4" % (i / 10000.0)).encode()


def send_paced(rate, seconds):
    """Envoie rate × seconds phrases par paquets de 1 ms ; rend le nombre envoyé et la durée réelle."""
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.bind(("127.0.0.1", 0))
    target = ("127.0.0.1", PORT)
    total = int(rate * seconds)
    per_ms = max(1, rate // 1000)
    start = time.perf_counter()
    sent = 0
    while sent < total:
        due = start + sent / rate
        pause = due - time.perf_counter()
        if pause > 0:
            time.sleep(pause)
        for _ in range(min(per_ms, total - sent)):
            sent += 1
            out.sendto(sentence(sent), target)
    return sent, time.perf_counter() - start, out


def run_round(kind, command, rate, seconds):
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = proc.stdout.readline().strip()
    if ready != "ready":
        proc.kill()
        raise SystemExit("%s : pas prêt (%r)" % (kind, ready))
    proc.stdin.write("go\n")
    proc.stdin.flush()
    sent, wall, out = send_paced(rate, seconds)
    # Laisser la file se vider, puis clore la fenêtre de mesure.
    time.sleep(0.3)
    if kind == "ventrel":
        proc.stdin.write("end\n")
        proc.stdin.flush()
    else:
        out.sendto(SENTINEL, ("127.0.0.1", PORT))
    result = json.loads(proc.stdout.readline())
    proc.wait(timeout=10)
    if kind == "ventrel":
        status = result["status"]
        handled = status["sequence"] if status else 0
        last_ok = bool(status) and abs(status["latitude"] - sent / 10000.0) < 1e-9
        invalid = status["invalidDatagrams"] if status else None
    else:
        handled = result["handled"]
        last_ok = result["last"] == sentence(sent).decode()
        invalid = None
    return {
        "kind": kind,
        "sent": sent,
        "handled": handled,
        "wall": wall,
        "cpu": result["cpuSeconds"],
        "perCpuSecond": handled / result["cpuSeconds"] if result["cpuSeconds"] > 0 else float("inf"),
        "cores": result["cpuSeconds"] / wall,
        "lastFixKept": last_ok,
        "invalid": invalid,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default="build/bench/ventrel-simulation-bench")
    parser.add_argument("--rate", type=int, default=20000)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    commands = {"ventrel": [args.binary], "python": [sys.executable, "-c", BARE_RECEIVER]}
    rounds = []
    for r in range(args.rounds):
        for kind in ("ventrel", "python"):
            outcome = run_round(kind, commands[kind], args.rate, args.seconds)
            rounds.append(outcome)
            print("tour %d %-7s envoyées %6d traitées %6d en %.2f s, CPU %.3f s (%.1f %% d'un cœur), "
                  "%8.0f trames/s CPU, dernier point %s"
                  % (r + 1, kind, outcome["sent"], outcome["handled"], outcome["wall"], outcome["cpu"],
                     100 * outcome["cores"], outcome["perCpuSecond"], "gardé" if outcome["lastFixKept"] else "PERDU"),
                  flush=True)
    med = {k: statistics.median(o["perCpuSecond"] for o in rounds if o["kind"] == k) for k in commands}
    print("médianes : ventrel %.0f trames/s CPU, python %.0f trames/s CPU, rapport ventrel/python %.2f"
          % (med["ventrel"], med["python"], med["ventrel"] / med["python"]))
    for kind in commands:
        lost = sum(o["sent"] - o["handled"] for o in rounds if o["kind"] == kind)
        sent = sum(o["sent"] for o in rounds if o["kind"] == kind)
        print("%s : %d trames sur %d jetées par le noyau (file pleine)" % (kind, lost, sent))
    # L'objectif : le dernier point n'est jamais perdu, et le récepteur tient sur un cœur au plus.
    ok = all(o["lastFixKept"] and o["cores"] <= 1.0 for o in rounds if o["kind"] == "ventrel")
    print("récepteur : %s" % ("dernier point gardé à chaque tour, au plus un cœur" if ok else "OBJECTIF MANQUÉ"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
