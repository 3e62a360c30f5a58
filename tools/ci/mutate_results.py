"""The records of tools/ci/mutate.py: the equivalent-mutant list, every
mutant's latest fate (build-mutate/mutants.json) and the report
(docs/mutation.md)."""

import glob
import json
import os
import re
import sys
import time

import mutants as mut
from mutate_builds import FOLDERS, HERE, WORK, run, say

EQUIVALENT = os.path.join(HERE, "tools", "ci", "mutation-equivalent.txt")
RESULTS = os.path.join(WORK, "mutants.json")


def source_files():
    files = []
    for folder in FOLDERS:
        for path in sorted(glob.glob(os.path.join(HERE, folder, "**", "*"), recursive=True)):
            if path.endswith((".cpp", ".h")):
                files.append(os.path.relpath(path, HERE))
    return files


def load_equivalent():
    """Lines "FILE:LINE:COLUMN | ORIGINAL -> MUTATED | why"; '#' starts a comment."""
    listed = {}
    if not os.path.exists(EQUIVALENT):
        return listed
    with open(EQUIVALENT, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = [p.strip() for p in line.split(" | ")]
            m = re.fullmatch(r"(\S+):(\d+):(\d+)", parts[0])
            if len(parts) != 3 or not m or " -> " not in parts[1] or not parts[2]:
                sys.exit(f"{EQUIVALENT}:{number}: expected 'FILE:LINE:COLUMN | ORIGINAL -> MUTATED | why'")
            original, _, mutated = parts[1].partition(" -> ")
            listed[(m.group(1), int(m.group(2)), int(m.group(3)), json.loads(original), json.loads(mutated))] = parts[2]
    return listed


def git(*args):
    out = run(["git", "-C", HERE] + list(args))
    return out.stdout.strip() if out.returncode == 0 else ""


def save(path, mutants, sample=0):
    with open(path, "w") as f:
        json.dump({"commit": git("rev-parse", "HEAD"), "date": time.strftime("%Y-%m-%d"), "sample": sample,
                   "mutants": [vars(m) for m in mutants]}, f, indent=1)


def load_results():
    if not os.path.exists(RESULTS):
        return []
    with open(RESULTS) as f:
        return [mut.Mutant(**r) for r in json.load(f)["mutants"]]


def merge_results(chosen, files, enum, equivalent):
    """build-mutate/mutants.json keeps each mutant's latest fate: a run of
    some files replaces their records and keeps the others'.  Returns every
    mutant of the tree when the records cover them all (a file changed
    since its run must run again), else None."""
    records = {m.key(): m for m in load_results() if m.file not in files}
    for m in chosen:
        records[m.key()] = m
    save(RESULTS, sorted(records.values(), key=mut.Mutant.order))
    tree = [m for f in source_files() for m in enum.file_mutants(f)]
    missing = sorted({m.file for m in tree if m.key() not in records})
    if missing:
        say("docs/mutation.md not written: no results yet for the mutants of " + ", ".join(missing))
        return None
    merged = [records[m.key()] for m in tree]
    for m in merged:
        # The list may have changed since the mutant ran.
        if m.status in ("survived", "equivalent") and not m.extra.get("same_code"):
            m.status = "equivalent" if m.key() in equivalent else "survived"
    return merged


def write_report(chosen):
    rows = {}
    for m in chosen:
        r = rows.setdefault(m.file, {"mutants": 0, "killed": 0, "survived": 0, "equivalent": 0, "stillborn": 0})
        r[m.status] += 1
        if m.status != "stillborn":
            r["mutants"] += 1
    total = {k: sum(r[k] for r in rows.values()) for k in ("mutants", "killed", "survived", "equivalent",
                                                             "stillborn")}

    same = sum(1 for m in chosen if m.status == "equivalent" and m.extra.get("same_code"))

    def score(r):
        live = r["mutants"] - r["equivalent"]
        return f"{100.0 * r['killed'] / live:.1f}%" if live else "-"

    lines = [
        "# Mutation testing",
        "",
        f"`./dev mutate` on {time.strftime('%Y-%m-%d')}, commit {git('rev-parse', '--short', 'HEAD')}: "
        f"{total['killed']} of {total['mutants'] - total['equivalent']} non-equivalent mutants killed "
        f"({score(total)}); of the {total['equivalent']} equivalent ones, {same} compile to the same object "
        f"code as the original against every host, and {total['equivalent'] - same} are listed, each with its "
        "reason, in `tools/ci/mutation-equivalent.txt`. Mutants that do not compile (stillborn) are not "
        "counted. Each "
        "mutant's latest result counts: a run of some files, or `--again`, replaces only theirs.",
        "",
        "| file | mutants | killed | survived | equivalent | score | stillborn |",
        "|---|---:|---:|---:|---:|---:|---:|",
    ]
    for f in sorted(rows):
        r = rows[f]
        lines.append(f"| `{f}` | {r['mutants']} | {r['killed']} | {r['survived']} | {r['equivalent']} "
                     f"| {score(r)} | {r['stillborn']} |")
    lines.append(f"| all | {total['mutants']} | {total['killed']} | {total['survived']} | "
                 f"{total['equivalent']} | {score(total)} | {total['stillborn']} |")
    survivors = [m for m in chosen if m.status == "survived"]
    if survivors:
        lines += ["", "## Survivors", ""] + [f"- `{m.describe()}`" for m in survivors]
    with open(os.path.join(HERE, "docs", "mutation.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
