#!/usr/bin/env python3
"""Plots of a corvane-sweep results.csv, as PNG and SVG in the output folder.

  delivery: printed and delivered fraction against offered load, one line per transmitter count
            (and per value of any other axis that varies); with no acknowledgement, the theory
            beside it: the fraction a packet survives among N senders, e^(-2G(N-1)/N) for Poisson
            arrivals, (1 - 2G/N)^(N-1) for periodic ones at random phases, and pure ALOHA's
            throughput G e^(-2G).
  losses:   where the packets went, stacked, per transmitter count and interval.
  latency:  median and 95th percentile from a packet's first bit to the end of its console line.

Seeds are pooled: counts are summed over the seeds of a point, latencies averaged.
Usage: plot_sweep.py RESULTS.csv --out DIR [--title TEXT]
"""
import argparse
import csv
import math
import os
import sys
from collections import OrderedDict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

# The same input gives the same files: no dates, fixed ids, text kept as text in the SVG.
plt.rcParams["svg.hashsalt"] = "corvane"
plt.rcParams["svg.fonttype"] = "none"
plt.rcParams["font.size"] = 8
SVG_META = {"Date": None, "Creator": None}
PNG_META = {"Software": None}

AXES = ["arrival", "auto_ack", "data_rate", "payload_length", "distance_m", "channel",
        "retransmit_delay_us", "retransmit_count"]
FATES = [("printed", "printed", "#2a9d8f"), ("unprinted", "in the FIFO at the end", "#8ab17d"),
         ("lost_fifo_full", "RX FIFO full", "#e9c46a"), ("lost_collided", "collided", "#e76f51"),
         ("lost_noise", "noise", "#9b5de5"), ("lost_duplicate", "taken for a duplicate", "#577590"),
         ("lost_unheard", "not listening", "#adb5bd"), ("in_flight", "on the air at the end", "#343a40")]
LOAD_LABEL = "offered load G (packets per packet air time)"


def read(path):
    with open(path, newline="") as f:
        rows = [r for r in csv.DictReader(f) if r["status"] == "ok"]
    if not rows:
        sys.exit(f"plot_sweep.py: {path}: no point ran to its end; nothing to plot")
    return rows


def pool(rows):
    """One entry per point (all axes but the seed), counts summed over its seeds."""
    points = OrderedDict()
    for r in rows:
        key = tuple(r[a] for a in ["transmitters", "interval_ms"] + AXES)
        p = points.setdefault(key, {"rows": [], "axes": {a: r[a] for a in AXES},
                                    "n": int(r["transmitters"]), "interval": float(r["interval_ms"]),
                                    "G": float(r["offered_load"])})
        p["rows"].append(r)
    for p in points.values():
        for column in ["sent", "heard", "delivered", "printed"] + [f for f, _, _ in FATES]:
            p[column] = sum(int(r[column]) for r in p["rows"])
        for column in ["latency_median_ms", "latency_p95_ms", "latency_max_ms"]:
            values = [float(r[column]) for r in p["rows"] if r[column]]
            p[column] = sum(values) / len(values) if values else None
    return list(points.values())


def varying(points):
    return [a for a in AXES if len({p["axes"][a] for p in points}) > 1]


def series(points):
    """Points grouped into lines: by transmitter count and every other axis that varies."""
    others = varying(points)
    lines = OrderedDict()
    for p in points:
        key = (p["n"],) + tuple(p["axes"][a] for a in others)
        lines.setdefault(key, []).append(p)
    for key, members in lines.items():
        members.sort(key=lambda p: p["G"])
        label = f"{key[0]} transmitter" + ("s" if key[0] != 1 else "")
        for a, value in zip(others, key[1:]):
            label += f", {a} {value}"
        yield label, key[0], members, members[0]["axes"]["auto_ack"] == "false"


def save(fig, out, name):
    fig.savefig(os.path.join(out, name + ".png"), dpi=72, metadata=PNG_META)
    fig.savefig(os.path.join(out, name + ".svg"), metadata=SVG_META)
    plt.close(fig)


def delivery(points, out, title):
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    g_max = max(p["G"] for p in points)
    g_min = min(p["G"] for p in points)
    aloha_drawn = False
    for i, (label, n, members, no_ack) in enumerate(series(points)):
        c = colours[i % len(colours)]
        g = [p["G"] for p in members]
        left.plot(g, [p["printed"] / p["sent"] if p["sent"] else 0 for p in members], "o-", color=c, label=label)
        left.plot(g, [p["delivered"] / p["sent"] if p["sent"] else 0 for p in members], "--", color=c, alpha=0.6)
        right.plot(g, [p["G"] * p["heard"] / p["sent"] if p["sent"] else 0 for p in members], "o-", color=c,
                   label=label)
        if no_ack and n > 1:
            grid = [g_min * (g_max / g_min) ** (k / 60) for k in range(61)]
            if members[0]["axes"]["arrival"] == "poisson":
                survive = [math.exp(-2 * x * (n - 1) / n) for x in grid]
            else:  # random phases: each other sender overlaps with probability 2T/interval
                survive = [max(0.0, 1 - 2 * x / n) ** (n - 1) for x in grid]
            left.plot(grid, survive, ":", color=c)
            if not aloha_drawn:
                right.plot(grid, [x * math.exp(-2 * x) for x in grid], "k:", label="pure ALOHA G·e^(−2G)")
                aloha_drawn = True
    left.set_xscale("log")
    left.set_xlabel(LOAD_LABEL)
    left.set_ylabel("fraction of packets sent")
    left.set_ylim(0, 1.05)
    left.set_title("printed (solid), delivered to the RX FIFO (dashed), no-collision theory (dotted)")
    left.grid(True, alpha=0.3)
    left.legend(fontsize=7)
    right.set_xscale("log")
    right.set_xlabel(LOAD_LABEL)
    right.set_ylabel("throughput S, heard (packets per packet air time)")
    right.set_title("packets the chip received intact")
    right.grid(True, alpha=0.3)
    right.legend(fontsize=7)
    fig.suptitle(title)
    fig.tight_layout()
    save(fig, out, "delivery")


def losses(points, out, title):
    groups = list(series(points))
    columns = min(3, len(groups))
    rows = math.ceil(len(groups) / columns)
    fig, axes = plt.subplots(rows, columns, figsize=(4 * columns, 3.2 * rows), squeeze=False)
    for ax in axes.flat[len(groups):]:
        ax.axis("off")
    for ax, (label, n, members, no_ack) in zip(axes.flat, groups):
        members = sorted(members, key=lambda p: -p["interval"])
        x = range(len(members))
        bottom = [0.0] * len(members)
        for column, name, colour in FATES:
            share = [p[column] / p["sent"] if p["sent"] else 0 for p in members]
            # Only the bars that show something: an empty one still costs an SVG element.
            shown = [i for i in x if share[i] > 0]
            ax.bar(shown, [share[i] for i in shown], bottom=[bottom[i] for i in shown], color=colour, width=0.8)
            bottom = [b + s for b, s in zip(bottom, share)]
        ax.set_xticks(list(x))
        ax.set_xticklabels([f"{p['interval']:g}" for p in members], rotation=45)
        ax.set_xlabel("interval per transmitter (ms)")
        ax.set_ylabel("fraction of packets sent")
        ax.set_ylim(0, 1)
        ax.set_title(label, fontsize=8)
    handles = [Patch(color=colour, label=name) for _, name, colour in FATES]
    fig.legend(handles=handles, loc="lower center", ncol=len(FATES), fontsize=7)
    fig.suptitle(title)
    fig.tight_layout(rect=(0, 0.05, 1, 1))
    save(fig, out, "losses")


def latency(points, out, title):
    fig, ax = plt.subplots(figsize=(7, 4.6))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for i, (label, n, members, no_ack) in enumerate(series(points)):
        c = colours[i % len(colours)]
        shown = [p for p in members if p["latency_median_ms"] is not None]
        if not shown:
            continue
        g = [p["G"] for p in shown]
        ax.plot(g, [p["latency_median_ms"] for p in shown], "o-", color=c, label=label)
        ax.plot(g, [p["latency_p95_ms"] for p in shown], "--", color=c, alpha=0.7)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel(LOAD_LABEL)
    ax.set_ylabel("latency, first bit on the air to end of console line (ms)", fontsize=7)
    ax.set_title("median (solid) and 95th percentile (dashed)")
    ax.grid(True, alpha=0.3, which="both")
    ax.legend(fontsize=7)
    fig.suptitle(title)
    fig.tight_layout()
    save(fig, out, "latency")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--out", required=True)
    parser.add_argument("--title", default="corvane-sweep")
    args = parser.parse_args()
    points = pool(read(args.results))
    os.makedirs(args.out, exist_ok=True)
    delivery(points, args.out, args.title)
    losses(points, args.out, args.title)
    latency(points, args.out, args.title)


if __name__ == "__main__":
    main()
