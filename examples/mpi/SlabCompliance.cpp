// Compliance and volume of the MBB beam with their gradients, slab by slab.
#include "mpi/SlabCompliance.h"

#include <algorithm>
#include <cmath>

#include "topology/TopologyModel.h"

namespace mpi_topology {

namespace {

using topology::MinimumCompliance;
constexpr int kDofs = MinimumCompliance::kElementDofs;
constexpr int kBadInput = 3;  // the single-process model's code for a density it cannot take
// Local nodes counter-clockwise from the lower left, as the model's element stiffness; ey grows
// downwards.
constexpr int kNodeColumn[4] = {0, 1, 1, 0};
constexpr int kNodeRow[4] = {1, 1, 0, 0};

}  // namespace

int filterReach(double rmin) {
  return static_cast<int>(std::ceil(rmin)) - 1;
}

SlabCompliance::SlabCompliance(const SlabPartition& partition, const BeamSettings& settings)
    : partition_(partition), settings_(settings), stiffness_(partition.comm()) {
  const MinimumCompliance::ElementMatrix& k0 = MinimumCompliance::elementStiffness();
  ke_.resize(static_cast<std::size_t>(kDofs) * kDofs);
  for (int a = 0; a < kDofs; ++a) {
    for (int b = 0; b < kDofs; ++b) ke_[a * kDofs + b] = k0[a][b];
  }
  const int nelx = partition.nelx(), nely = partition.nely();
  const int reach = partition.reach();
  const double rmin = settings.rmin;
  const int left = partition.firstColumn() - partition.haloLeft();
  const int right = partition.endColumn() + partition.haloRight();

  // Row sums over the slab with its halo, and the rows of the slab's own elements, the
  // neighbours in the order of the single-process model (columns, then rows, ascending).
  filterSum_.assign(static_cast<std::size_t>(right - left) * nely, 0.0);
  first_.assign(1, 0);
  for (int ex = left; ex < right; ++ex) {
    const bool own = ex >= partition.firstColumn() && ex < partition.endColumn();
    for (int ey = 0; ey < nely; ++ey) {
      double& sum = filterSum_[extendedIndex(ex, ey)];
      for (int jx = std::max(ex - reach, 0); jx <= std::min(ex + reach, nelx - 1); ++jx) {
        for (int jy = std::max(ey - reach, 0); jy <= std::min(ey + reach, nely - 1); ++jy) {
          const double weight = rmin - std::hypot(jx - ex, jy - ey);
          if (weight <= 0.0) continue;
          sum += weight;
          if (own) neighbours_.push_back({extendedIndex(jx, jy), weight});
        }
      }
      if (own) first_.push_back(static_cast<int>(neighbours_.size()));
    }
  }

  // The free numbers of every element's freedoms, and its triplets of the upper triangle.
  const int nel = partition.slabElements();
  elementFree_.resize(static_cast<std::size_t>(nel) * kDofs);
  for (int local = 0; local < nel; ++local) {
    const int ex = partition.firstColumn() + local / nely, ey = local % nely;
    int* f = &elementFree_[static_cast<std::size_t>(local) * kDofs];
    for (int l = 0; l < kDofs; ++l) {
      const int node = l / 2;
      f[l] = partition.freeNumber(ex + kNodeColumn[node], ey + kNodeRow[node], l % 2);
    }
    for (int a = 0; a < kDofs; ++a) {
      for (int b = 0; b < kDofs; ++b) {
        if (f[a] == 0 || f[b] == 0 || f[a] > f[b]) continue;
        rows_.push_back(f[a]);
        columns_.push_back(f[b]);
      }
    }
  }
  values_.assign(rows_.size(), 0.0);
  // The unit downward load at the top-left node, on MUMPS's host.
  const int n = partition.nbFreeDofs();
  if (partition.rank() == 0) rhs_.assign(static_cast<std::size_t>(n), 0.0);
  analysisCode_ = stiffness_.analyse(n, rows_, columns_);
  dc_.assign(static_cast<std::size_t>(nel), 0.0);
  dv_.assign(static_cast<std::size_t>(nel), 0.0);
}

int SlabCompliance::extendedIndex(int ex, int ey) const {
  return (ex - partition_.firstColumn() + partition_.haloLeft()) * partition_.nely() + ey;
}

// The rank order sum of every rank's partial sum: the same bits on every rank.
double SlabCompliance::rankOrderSum(double partial) const {
  std::vector<double> partials(static_cast<std::size_t>(partition_.size()));
  MPI_Allgather(&partial, 1, MPI_DOUBLE, partials.data(), 1, MPI_DOUBLE, partition_.comm());
  double sum = 0.0;
  for (const double p : partials) sum += p;
  return sum;
}

// Sends every solution entry that MUMPS left on this rank to the ranks whose slabs touch its
// freedom, and receives those of its own and ghost node columns into u_.
int SlabCompliance::gatherDisplacements() {
  const SlabPartition& p = partition_;
  const int size = p.size();
  const std::vector<int>& index = stiffness_.solutionIndex();
  const std::vector<double>& value = stiffness_.solution();
  std::vector<int> sendCounts(size, 0), target(2 * index.size(), -1);
  for (std::size_t k = 0; k < index.size(); ++k) {
    p.ranksNeeding(index[k], target[2 * k], target[2 * k + 1]);
    ++sendCounts[target[2 * k]];
    if (target[2 * k + 1] >= 0) ++sendCounts[target[2 * k + 1]];
  }
  std::vector<int> sendAt(size, 0), recvCounts(size, 0), recvAt(size, 0);
  MPI_Alltoall(sendCounts.data(), 1, MPI_INT, recvCounts.data(), 1, MPI_INT, p.comm());
  for (int r = 1; r < size; ++r) {
    sendAt[r] = sendAt[r - 1] + sendCounts[r - 1];
    recvAt[r] = recvAt[r - 1] + recvCounts[r - 1];
  }
  const int sent = sendAt[size - 1] + sendCounts[size - 1];
  const int received = recvAt[size - 1] + recvCounts[size - 1];
  std::vector<int> sendIndex(static_cast<std::size_t>(sent)), next = sendAt;
  std::vector<double> sendValue(static_cast<std::size_t>(sent));
  for (std::size_t k = 0; k < index.size(); ++k) {
    for (int side = 0; side < 2; ++side) {
      const int r = target[2 * k + side];
      if (r < 0) continue;
      sendIndex[next[r]] = index[k];
      sendValue[next[r]++] = value[k];
    }
  }
  std::vector<int> recvIndex(static_cast<std::size_t>(received));
  std::vector<double> recvValue(static_cast<std::size_t>(received));
  MPI_Alltoallv(sendIndex.data(), sendCounts.data(), sendAt.data(), MPI_INT, recvIndex.data(),
                recvCounts.data(), recvAt.data(), MPI_INT, p.comm());
  MPI_Alltoallv(sendValue.data(), sendCounts.data(), sendAt.data(), MPI_DOUBLE, recvValue.data(),
                recvCounts.data(), recvAt.data(), MPI_DOUBLE, p.comm());
  // Each freedom has one entry in MUMPS's solution: the slab's freedoms arrive exactly once.
  u_.assign(static_cast<std::size_t>(p.localFreeDofs()), 0.0);
  for (int k = 0; k < received; ++k) u_[recvIndex[k] - p.firstLocalFree() - 1] = recvValue[k];
  return received == p.localFreeDofs() ? 0 : kBadInput;
}

int SlabCompliance::analyse(const double* xSlab) {
  const SlabPartition& p = partition_;
  const int nel = p.slabElements(), nely = p.nely();
  int bad = analysisCode_ != 0 ? 1 : 0;
  for (int e = 0; e < nel && bad == 0; ++e) {
    if (!std::isfinite(xSlab[e]) || xSlab[e] < 0.0) bad = 1;
  }
  int anyBad = 0;
  MPI_Allreduce(&bad, &anyBad, 1, MPI_INT, MPI_MAX, p.comm());
  if (anyBad != 0) return analysisCode_ != 0 ? analysisCode_ : kBadInput;
  const double penal = settings_.penal;
  const double contrast = MinimumCompliance::kYoungSolid - MinimumCompliance::kYoungVoid;
  const int halo = (p.haloLeft() + p.slabColumns() + p.haloRight()) * nely;
  const int ownAt = p.haloLeft() * nely;  // the slab's first element in the extended arrays

  // The density filter over the slab with its halo.
  std::vector<double> xExtended(static_cast<std::size_t>(halo));
  p.withHalo(xSlab, xExtended.data());
  std::vector<double> xPhys(static_cast<std::size_t>(nel));
  for (int e = 0; e < nel; ++e) {
    double sum = 0.0;
    for (int k = first_[e]; k < first_[e + 1]; ++k) {
      sum += neighbours_[k].weight * xExtended[neighbours_[k].element];
    }
    xPhys[e] = sum / filterSum_[ownAt + e];
  }

  // The slab's elements into MUMPS's triplets, in the order they were listed.
  std::size_t at = 0;
  for (int e = 0; e < nel; ++e) {
    const double young = MinimumCompliance::kYoungVoid + std::pow(xPhys[e], penal) * contrast;
    const int* f = &elementFree_[static_cast<std::size_t>(e) * kDofs];
    for (int a = 0; a < kDofs; ++a) {
      for (int b = 0; b < kDofs; ++b) {
        if (f[a] == 0 || f[b] == 0 || f[a] > f[b]) continue;
        values_[at++] = young * ke_[a * kDofs + b];
      }
    }
  }
  if (const int code = stiffness_.factorize(values_); code != 0) return code;
  if (p.rank() == 0) {
    std::fill(rhs_.begin(), rhs_.end(), 0.0);
    rhs_[p.freeNumber(0, 0, 1) - 1] = -MinimumCompliance::kUnitLoad;
  }
  if (const int code = stiffness_.solve(rhs_); code != 0) return code;
  const int moved = gatherDisplacements();
  int anyMissing = 0;
  MPI_Allreduce(&moved, &anyMissing, 1, MPI_INT, MPI_MAX, p.comm());
  if (anyMissing != 0) return kBadInput;

  // Element energies u_e^T k0 u_e: the compliance and its derivative by each physical density.
  double compliance = 0.0;
  std::vector<double> dcPhys(static_cast<std::size_t>(nel));
  double ue[kDofs];
  for (int e = 0; e < nel; ++e) {
    const int* f = &elementFree_[static_cast<std::size_t>(e) * kDofs];
    for (int l = 0; l < kDofs; ++l) ue[l] = f[l] == 0 ? 0.0 : u_[f[l] - p.firstLocalFree() - 1];
    double energy = 0.0;
    for (int a = 0; a < kDofs; ++a) {
      double row = 0.0;
      for (int b = 0; b < kDofs; ++b) row += ke_[a * kDofs + b] * ue[b];
      energy += ue[a] * row;
    }
    compliance += (MinimumCompliance::kYoungVoid + std::pow(xPhys[e], penal) * contrast) * energy;
    dcPhys[e] = -penal * std::pow(xPhys[e], penal - 1.0) * contrast * energy;
  }

  // The filter's chain rule reads the sensitivities of the halo's elements.
  std::vector<double> dcExtended(static_cast<std::size_t>(halo));
  p.withHalo(dcPhys.data(), dcExtended.data());
  const double volumeScale = 1.0 / (static_cast<double>(p.nbElements()) * settings_.volfrac);
  double volume = 0.0;
  for (int j = 0; j < nel; ++j) {
    double dc = 0.0, dv = 0.0;
    for (int k = first_[j]; k < first_[j + 1]; ++k) {
      const int e = neighbours_[k].element;
      const double w = neighbours_[k].weight / filterSum_[e];
      dc += w * dcExtended[e];
      dv += w;
    }
    dc_[j] = dc;
    dv_[j] = dv * volumeScale;
    volume += xPhys[j];
  }
  xPhys_ = std::move(xPhys);
  compliance_ = rankOrderSum(compliance);
  volumeRatio_ = rankOrderSum(volume) * volumeScale;
  return 0;
}

}  // namespace mpi_topology
