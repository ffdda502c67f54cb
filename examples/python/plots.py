"""Pictures of an optimisation run, drawn with matplotlib's Agg backend (no display needed)."""
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)

CONVERGENCE_SIZE = (6.4, 4.0)  # inches; at 100 dpi a PNG of 640 x 400 pixels
DPI = 100


def plot_convergence(history, path, title, objective_label="objective"):
    """Objective and largest relative violation against global iteration, saved as a PNG.

    history holds one dict per global iteration with the keys iteration, objective and
    max_violation (0 when every constraint is met)."""
    iterations = [h["iteration"] for h in history]
    fig, objective_axis = plt.subplots(figsize=CONVERGENCE_SIZE, dpi=DPI)
    objective_axis.plot(iterations, [h["objective"] for h in history], "o-", color="tab:blue")
    objective_axis.set_xlabel("global iteration")
    objective_axis.set_ylabel(objective_label, color="tab:blue")
    violation_axis = objective_axis.twinx()
    violation_axis.plot(iterations, [h["max_violation"] for h in history], "s--",
                        color="tab:red")
    violation_axis.set_ylabel("largest relative violation", color="tab:red")
    violation_axis.set_ylim(bottom=0.0)
    objective_axis.set_title(title)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
