// The callbacks of NLopt's gradient methods (MMA, CCSAQ) over a design problem of the optimize
// command, for the benchmarks that run NLopt beside ZorOzoOptimize on the same analysis.
#pragma once

#include <algorithm>
#include <vector>

namespace zorozo::bench {

// NLopt asks for the objective and the constraints separately at each point: one analysis serves
// both, and a point met again is not analysed twice.
template <class Problem>
struct NloptPoint {
  enum class Analysis { kKnown, kDone, kFailed };

  Problem* problem = nullptr;
  std::vector<double> last;
  bool failed = false;  // some analysis failed

  // Analyses x unless it is the point analysed last.
  Analysis ensure(const double* x) {
    const int n = problem->nbParameters();
    if (!last.empty() && std::equal(last.begin(), last.end(), x)) return Analysis::kKnown;
    last.assign(x, x + n);
    if (problem->analyse(x) != 0) {
      failed = true;
      return Analysis::kFailed;
    }
    return Analysis::kDone;
  }
};

// NLopt's objective: the problem's objective and gradient at x. Data has ensure(x) and problem
// (an NloptPoint, or a type built on one).
template <class Data>
double nloptObjective(unsigned n, const double* x, double* grad, void* data) {
  Data& d = *static_cast<Data*>(data);
  d.ensure(x);
  if (grad != nullptr) std::copy_n(d.problem->objectiveGradient(), n, grad);
  return d.problem->objective();
}

// Every limit of the constraints as one inequality row, the lower-limit row of a constraint
// first: -(j + 1) for the lower limit of constraint j (0-based), j + 1 for its upper limit.
inline std::vector<int> limitRows(const int* kinds, int count) {
  std::vector<int> rows;
  for (int j = 0; j < count; ++j) {
    if (kinds[j] == 1 || kinds[j] == 3) rows.push_back(-(j + 1));
    if (kinds[j] == 2 || kinds[j] == 3) rows.push_back(j + 1);
  }
  return rows;
}

}  // namespace zorozo::bench
