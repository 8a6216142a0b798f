"""Prints a Google Benchmark JSON result as a table: each benchmark GROUP/CASE
with its time, its rate and its ratio to GROUP/baseline of the same run.
Repeated benchmarks are shown by their median. A case that reports the
counter "target" (the ratio it must stay within) gets it printed beside its
ratio, with "over" when the ratio exceeds it."""
import json
import sys


def group_of(name):
    return name.split("/", 1)[0]


def short_name(name):
    """GROUP/CASE without the run options Google Benchmark appends
    ("iterations:1", "repeats:3", "real_time")."""
    return "/".join(p for p in name.split("/") if ":" not in p and p != "real_time")


def rows_of(benchmarks):
    """One row per benchmark: the median of its repetitions when it was
    repeated, else its single run, in the order they first appear."""
    medians = {b["run_name"]: b for b in benchmarks
               if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"}
    rows, seen = [], set()
    for b in benchmarks:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"])
        if name in seen:
            continue
        seen.add(name)
        row = dict(medians.get(name, b))
        row["name"] = short_name(name)
        if "target" not in row and "target" in b:
            row["target"] = b["target"]
        rows.append(row)
    return rows


def main(path):
    with open(path, encoding="utf-8") as f:
        runs = rows_of(json.load(f)["benchmarks"])
    baselines = {group_of(b["name"]): b["real_time"] for b in runs if b["name"].split("/")[1:2] == ["baseline"]}
    print(f"{'benchmark':<48} {'time':>14} {'items/s':>14} {'x baseline':>11} {'target':>8}")
    for b in runs:
        group = group_of(b["name"])
        rate = b.get("items_per_second")
        rate_text = f"{rate:14.4g}" if rate else f"{'':>14}"
        base = baselines.get(group)
        ratio = b["real_time"] / base if base else None
        ratio_text = f"{ratio:11.2f}" if ratio is not None else f"{'-':>11}"
        target = b.get("target")
        target_text = ""
        if target:
            target_text = f"{target:8.2f}" + (" over" if ratio is not None and ratio > target else "")
        print(f"{b['name']:<48} {b['real_time']:10.3f} {b['time_unit']:<3} {rate_text} {ratio_text} {target_text}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
