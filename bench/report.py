"""Reporting: medians over the repetitions with their range, the rows that every easing and
every pair of runs gives, and the table that bench.py prints."""

import statistics

from config import IDLE_REPS, REPS, WAYLAND


def median(values):
    return statistics.median(values)


def spread(values, form):
    """The median of one figure per repetition, and their range."""
    values = list(values)
    text = form.format(median(values))
    if len(values) > 1 and min(values) != max(values):
        text += f" ({form.format(min(values))} to {form.format(max(values))})"
    return text


def easing_rows(label, easings):
    """What a person sees of whole easings, and what they cost: medians over the runs, with
    the runs' range."""
    seen = [e for e in easings if e.shown]
    return [
        (f"{label}: draws; frames shown; draws never shown",
         f"{spread((e.draws for e in easings), '{:.0f}')}; "
         f"{spread((e.shown for e in easings), '{:.0f}')}; "
         + " / ".join(e.never_shown() for e in easings), ""),
        (f"{label}: draws per second; frames shown per second",
         f"{spread((e.draw_rate for e in easings), '{:.0f}')}; "
         f"{spread((e.shown_rate for e in easings), '{:.0f}')}", ""),
        (f"{label}: draws per frame shown",
         spread((e.draws / e.shown for e in seen), "{:.2f}") if seen else "no frame shown", ""),
        (f"{label}: CPU per draw (all threads); minor page faults per draw",
         f"{spread((e.cpu_per_draw_ms for e in easings), '{:.2f} ms')}; "
         f"{spread((e.faults / e.draws for e in easings), '{:.1f}')}", ""),
        (f"{label}: wall time from the press to the last frame shown",
         spread((e.wall_s for e in seen), "{:.2f} s") if seen else "no frame shown", ""),
    ]


def ratio_row(label, pairs, target=""):
    """armview's rate over the reference's, from pairs measured next to each other."""
    ratios = [a / b for a, b in pairs]
    spread = f" (runs: {min(ratios):.2f} to {max(ratios):.2f})" if len(ratios) > 1 else ""
    return (label, f"{median(ratios):.2f}{spread}", target)


def print_table(table):
    """The run's heading, then its rows as one Markdown table."""
    print(f"Medians of {REPS} repetitions"
          f"{'' if WAYLAND else f' ({IDLE_REPS} for CPU)'}, measured side by side in one run.")
    print()
    for row in [("Measure", "This run", "Target"), ("---", "---:", "---")] + table:
        print("| " + " | ".join(row) + " |")
