# Minimise sum c_i x_i subject to sum a_i / x_i <= N, 0.01 <= x_i <= 10, the parameters split
# over the processes of MPI_COMM_WORLD in whole chunks of 4096.
import numpy as np
from mpi4py import MPI

import zorozo

comm, N, chunk = MPI.COMM_WORLD, 100_000, 4096
chunks = -(-N // chunk)  # whole chunks per process, in rank order
first = chunks * comm.rank // comm.size * chunk
end = min(chunks * (comm.rank + 1) // comm.size * chunk, N)
i = np.arange(first, end)  # this process's parameters
c, a = 1.0 + (i % 7) / 7.0, 1.0 + (i % 5) / 5.0
opt = zorozo.Optimizer(np.full(end - first, 0.01), np.full(end - first, 10.0), comm=comm)
zorozo.listing_off()
x = np.ones(end - first)
for _ in range(10):
    f, g = comm.allreduce(c @ x), comm.allreduce((a / x).sum())
    x = opt.step(x, f, c, [g], (-a / x**2)[None, :], [0.0], [float(N)], [2])
if comm.rank == 0:
    print(f"{opt.global_n} parameters on {comm.size} processes: {opt.outcome}, "
          f"objective {f:.6g}, multiplier {-opt.multipliers[1][0]:.6g}")
