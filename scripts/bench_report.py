"""Prints a Google Benchmark JSON result as a table: each benchmark GROUP/CASE
with its time, its rate and its ratio to GROUP/baseline of the same run."""
import json
import sys


def group_of(name):
    return name.split("/", 1)[0]


def main(path):
    with open(path, encoding="utf-8") as f:
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    baselines = {group_of(b["name"]): b["real_time"] for b in runs if b["name"].split("/")[1:2] == ["baseline"]}
    print(f"{'benchmark':<48} {'time':>14} {'items/s':>14} {'x baseline':>11}")
    for b in runs:
        group = group_of(b["name"])
        rate = b.get("items_per_second")
        rate_text = f"{rate:14.4g}" if rate else f"{'':>14}"
        base = baselines.get(group)
        ratio = f"{b['real_time'] / base:11.2f}" if base else f"{'-':>11}"
        print(f"{b['name']:<48} {b['real_time']:10.3f} {b['time_unit']:<3} {rate_text} {ratio}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
