// zorozo.Optimizer: ZorOzoOptimize from NumPy, one global iteration per step(). The caller's
// arrays are handed to the library as they are (no copy when they are C-contiguous float64);
// the new design comes back in a new array.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ZOROZOOptimization/ZorOzoCodes.h"
#include "ZOROZOOptimization/ZorOzoOptimize.h"
#include "python/Bindings.h"
#include "python/Communicator.h"
#include "tools/HostErrors.h"

namespace zorozo::python {

namespace {

// The outcome of the design phase's dual solve, as the Python property names it.
const char* outcomeName(ZorOzoOutcome outcome) {
  // These strings are part of the Python interface: the docs of the outcome property list the same
  // seven, so a renamed or added enumerator needs both places changed. There is no default label,
  // which lets a compiler that checks enum switches point out a case left out here.
  switch (outcome) {
    case ZorOzoOutcome::NotComputed:
      return "not_computed";
    case ZorOzoOutcome::Converged:
      return "converged";
    case ZorOzoOutcome::PrecisionNotReached:
      return "precision_not_reached";
    case ZorOzoOutcome::IterationLimit:
      return "iteration_limit";
    case ZorOzoOutcome::RelaxationOnly:
      return "relaxation_only";
    case ZorOzoOutcome::StationaryAtRounding:
      return "stationary_at_rounding";
    case ZorOzoOutcome::RowsViolated:
      return "rows_violated";
  }
  // Reached only when the value matches none of the enumerators above; the property then still
  // returns a string instead of running off the end of the function.
  return "unknown";
}

// The diagnostics of one successful global iteration, read from the library under the lock.
struct Diagnostics {
  // One flag covers the whole set: multipliers, bound multipliers, active set and residual are
  // shown to Python together or come back as None together. The outcome is the exception and is
  // reported whatever this flag says.
  bool available = false;  // false: no design phase (kZorOzoNoResult)
  std::vector<double> lower, upper;
  std::vector<double> boundLower, boundUpper;
  std::vector<int> active;
  double stationarity = 0.0, feasibility = 0.0, complementarity = 0.0;
  ZorOzoOutcome outcome = ZorOzoOutcome::NotComputed;

  // Fills a fresh object from the library's last solve. The caller must hold optimizerMutex() and
  // pass the n and m of the iteration that has just succeeded, since the buffers are sized from
  // them and the library writes through raw pointers.
  void read(const ZorOzoOptimize& optimize, int n, int m) {
    // Read apart from the chain below, so that a step without a design phase still records how it
    // ended even though its multipliers are not available.
    outcome = optimize.GetOutcome();
    // assign both sizes and zeroes the vectors, which has to happen before data() is passed on.
    // Constraint quantities have m entries and bound quantities n: with 5 parameters and 2
    // constraints, lower, upper and active hold 2 values each, boundLower and boundUpper 5.
    lower.assign(static_cast<std::size_t>(m), 0.0);
    upper.assign(static_cast<std::size_t>(m), 0.0);
    boundLower.assign(static_cast<std::size_t>(n), 0.0);
    boundUpper.assign(static_cast<std::size_t>(n), 0.0);
    active.assign(static_cast<std::size_t>(m), 0);
    // The && chain stops at the first getter that does not return kZorOzoOk, and the later ones
    // are then not called. The vectors may stay partly filled in that case, which does no harm
    // because the accessors look at available before they touch them.
    available =
        optimize.GetMultipliers(m, lower.data(), upper.data()) == kZorOzoOk &&
        optimize.GetBoundMultipliers(n, boundLower.data(), boundUpper.data()) == kZorOzoOk &&
        optimize.GetActiveSet(m, active.data()) == kZorOzoOk &&
        optimize.GetOptimalityResidual(stationarity, feasibility, complementarity) == kZorOzoOk;
  }
};

// Wraps one library optimiser for Python. step() checks and copies its arguments with the GIL
// held, runs the library without the GIL under the process-wide optimizerMutex(), then stores the
// results with the GIL held again. Most accessors read those stored fields and need no mutex;
// whatever calls optimize_ takes it. Settings are mirrored in flags here so that reading them does
// not wait for a running iteration.
class Optimizer {
 public:
  // comm: None, or the mpi4py communicator whose processes each hold a slice of the design.
  Optimizer(const ArrayArg& lower, const ArrayArg& upper, const py::object& comm) {
    // Without a communicator an exception from readBounds goes straight to Python, and the object
    // is complete on return: first_ keeps its 0 and readBounds has set globalN_ to the local
    // count.
    if (comm.is_none()) {
      readBounds(lower, upper);
      return;
    }
    communicator_ = Communicator::fromPython(comm);
    // Every process learns whether every process's bounds passed before any goes on.
    std::string refused;
    // With a communicator a refusal must not leave the constructor here: the other processes are
    // about to enter agreeOnSlice and would wait for this one. The message is kept as text and
    // carried into that call instead.
    try {
      readBounds(lower, upper);
    } catch (const py::error_already_set& error) {
      // error_already_set is itself a std::exception, so it has to be caught first. Taking the
      // text of its value gives the bare Python message, where what() would add the exception type
      // and possibly a traceback.
      refused = py::str(error.value()).cast<std::string>();
    } catch (const std::exception& error) {
      // Takes the py::value_error thrown by readBounds itself, which is a C++ exception whose
      // what() is just the message.
      refused = error.what();
    }
    // Called whether or not the bounds passed here. It replaces the single-process values of
    // first_ and globalN_: for slices of 4096, 4096 and 100 parameters, first_ is 0, 4096 and 8192
    // by rank and globalN_ is 8292 on each.
    communicator_->agreeOnSlice(static_cast<long long>(lower_.size()), refused, first_, globalN_);
    int code = kZorOzoOk;
    std::string reason;
    {
      // The order of these two objects matters. The GIL is given up before waiting for the mutex,
      // so other Python threads keep running meanwhile; and since destructors run in reverse, the
      // mutex is released before the GIL is taken back. No thread thus waits for the GIL while it
      // holds the mutex. The other library calls in this class use the same pair in the same
      // order.
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(optimizerMutex());
      code = communicator_->attach(optimize_, first_);
      // The message is fetched inside the lock, together with the code it belongs to, and turned
      // into a Python exception only after the block, where the GIL is held again.
      if (code != kZorOzoOk) reason = optimize_.GetLastMessage();
    }
    chunked_ = true;  // the attached object sums in chunks
    if (code != kZorOzoOk) {
      communicator_.reset();
      raiseRefusal({static_cast<std::uint32_t>(code),
                    "AttachCommunicator refused the communicator (code " + hexCode(code) + ")" +
                        (reason.empty() ? "" : ": " + reason),
                    ""});
    }
  }

  // Arrays returned by lower() and upper() point into this object's vectors, and the library
  // object and communicator have one owner. Deleting the copy operations also removes the implicit
  // moves, so an instance stays at the address where it was built.
  Optimizer(const Optimizer&) = delete;
  Optimizer& operator=(const Optimizer&) = delete;

  // Checks everything first and assigns the members last, so a refused pair of bounds leaves
  // lower_ and upper_ empty. Only the constructor calls it; that matters because later code relies
  // on the two vectors keeping their storage and length.
  void readBounds(const ArrayArg& lower, const ArrayArg& upper) {
    // The -1 leaves the length open: lower decides n, and upper is then required to have the same
    // shape.
    const RealArray lo = realArray(lower.value, "lower", {-1});
    const RealArray up = realArray(upper.value, "upper", {lo.shape(0)});
    if (lo.shape(0) < 1) throw py::value_error("lower must hold at least one parameter");
    // The library takes counts as int, and size() narrows to int without a check of its own. This
    // limit is what makes those casts lossless.
    if (lo.shape(0) > INT32_MAX) throw py::value_error("lower holds more than 2**31-1 parameters");
    // What the library would refuse at every step, refused here once, by index.
    for (py::ssize_t i = 0; i < lo.shape(0); ++i) {
      const double l = lo.data()[i], u = up.data()[i];
      const std::string at = "[" + std::to_string(i) + "]";
      // NaN has to be caught before the ordering test: each comparison with NaN is false, so l > u
      // would let it through.
      if (std::isnan(l)) throw py::value_error("lower" + at + " is NaN");
      if (std::isnan(u)) throw py::value_error("upper" + at + " is NaN");
      // Only the lower bound must be finite. An upper bound of +inf passes every test here, while
      // -inf is caught by l > u below, because l is known to be finite by then.
      if (!std::isfinite(l)) {
        throw py::value_error("lower" + at + " is " + (l < 0 ? "-inf" : "inf") +
                              ": a lower bound must be finite");
      }
      if (l > u) {
        // py::repr gives the shortest text that reads back as the same double, so two bounds that
        // differ in the last digit still look different in the message; std::to_string would print
        // six decimals for both.
        throw py::value_error("lower" + at + " = " + py::repr(py::float_(l)).cast<std::string>() +
                              " is above upper" + at + " = " +
                              py::repr(py::float_(u)).cast<std::string>());
      }
    }
    lower_.assign(lo.data(), lo.data() + lo.shape(0));
    upper_.assign(up.data(), up.data() + up.shape(0));
    globalN_ = static_cast<long long>(lower_.size());
  }

  int size() const { return static_cast<int>(lower_.size()); }
  long long first() const { return first_; }
  long long globalN() const { return globalN_; }
  py::object comm() const { return communicator_ ? communicator_->object() : py::none(); }

  // The arguments of step, checked, and copies of what the library reads, made with the GIL
  // held: without the GIL another Python thread could write the caller's arrays (or resize them)
  // while the iteration reads them, and the design would mix old and new inputs.
  struct StepInputs {
    // dg is one flat block of m rows with n values each, row j belonging to constraint j: with 2
    // constraints and 3 parameters, the gradient of constraint 1 starts at entry 3. The limits and
    // kinds have one entry per constraint, x and df one per parameter.
    std::vector<double> x, df, g, dg, gLower, gUpper;
    std::vector<int> kinds;
    double f = 0.0, precision = 0.0;
  };
  // Does all the checks of a step and touches neither the library nor this object's state, so a
  // refusal leaves the optimiser as it was. It needs the GIL throughout, as it reads Python
  // objects and may throw Python exceptions.
  StepInputs readStepInputs(const ArrayArg& x,
                            const RealArg& f,
                            const ArrayArg& df,
                            const ArrayArg& g,
                            const ArrayArg& dg,
                            const ArrayArg& gLower,
                            const ArrayArg& gUpper,
                            const ArrayArg& kinds,
                            const RealArg& precision) const {
    const py::ssize_t n = size();
    const RealArray xs = realArray(x.value, "x", {n});
    const double objective = realScalar(f.value, "f");
    const RealArray dfs = realArray(df.value, "df", {n});
    const RealArray gs = realArray(g.value, "g", {-1});
    // g alone decides the number of constraints; dg, both limits and kinds are then held to it. An
    // m of 0 is accepted and gives empty constraint vectors.
    const py::ssize_t m = gs.shape(0);
    if (m > INT32_MAX) throw py::value_error("g holds more than 2**31-1 constraints");
    const RealArray dgs = realArray(dg.value, "dg", {m, n});
    const RealArray lows = realArray(gLower.value, "g_lower", {m});
    const RealArray ups = realArray(gUpper.value, "g_upper", {m});
    std::vector<int> kindList = intArray(kinds.value, "kinds", m);
    for (py::ssize_t j = 0; j < m; ++j) {
      const int kind = kindList[static_cast<std::size_t>(j)];
      // The kinds combine like bits: 1 asks for the lower limit, 2 for the upper, and 3 is both
      // together. Hence the range test 0 to 3 is complete, and the first entry outside it is named
      // by index.
      if (kind < 0 || kind > 3) {
        throw py::value_error("kinds[" + std::to_string(j) + "] = " + std::to_string(kind) +
                              " is not a constraint kind (1 lower limit, 2 upper limit, 3 both, "
                              "0 to leave the constraint out)");
      }
    }
    const double requested = realScalar(precision.value, "precision");
    // Written as a negated comparison so that NaN is refused too: requested <= 0.0 would be false
    // for NaN. The second test removes +inf.
    if (!(requested > 0.0) || !std::isfinite(requested)) {
      throw py::value_error("precision must be a positive finite number");
    }
    // Copying starts only once every argument has passed, so a refused call does not pay for the m
    // by n gradient copy.
    StepInputs in;
    in.x.assign(xs.data(), xs.data() + xs.size());
    in.f = objective;
    in.df.assign(dfs.data(), dfs.data() + dfs.size());
    in.g.assign(gs.data(), gs.data() + gs.size());
    in.dg.assign(dgs.data(), dgs.data() + dgs.size());
    in.gLower.assign(lows.data(), lows.data() + lows.size());
    in.gUpper.assign(ups.data(), ups.data() + ups.size());
    // Moved, not copied: intArray has already produced a vector that belongs to this function.
    in.kinds = std::move(kindList);
    in.precision = requested;
    return in;
  }

  // Runs one iteration in three stages: inputs checked and copied with the GIL, the library's work
  // under the mutex without it, then results stored, listing and warnings passed on, and a refusal
  // raised with the GIL again. No Python object may be created or changed in the middle stage.
  py::array_t<double> step(const ArrayArg& x,
                           const RealArg& f,
                           const ArrayArg& df,
                           const ArrayArg& g,
                           const ArrayArg& dg,
                           const ArrayArg& gLower,
                           const ArrayArg& gUpper,
                           const ArrayArg& kinds,
                           const RealArg& precision) {
    const py::ssize_t n = size();
    StepInputs in;
    // In one process a bad argument raises at once. With a communicator it is held back as text
    // until agree() has run on every process, for the same reason as in the constructor.
    if (!communicator_) {
      in = readStepInputs(x, f, df, g, dg, gLower, gUpper, kinds, precision);
    } else {
      // Every process learns whether every process's arguments passed before any enters the
      // library's collectives.
      std::string refused;
      try {
        in = readStepInputs(x, f, df, g, dg, gLower, gUpper, kinds, precision);
      } catch (const py::error_already_set& error) {
        refused = py::str(error.value()).cast<std::string>();
      } catch (const std::exception& error) {
        refused = error.what();
      }
      // The code below counts on this call throwing when any process refused its arguments: in
      // would otherwise still be empty here while n is not, and the library would be given arrays
      // of the wrong length.
      communicator_->agree(refused);
    }
    const py::ssize_t m = static_cast<py::ssize_t>(in.g.size());
    // The result array is allocated and its data pointer taken while the GIL is still held,
    // because both go through NumPy. The library then writes through the plain pointer. The
    // contents are uninitialised until GetResults fills them, and a refused iteration raises
    // without returning the array.
    py::array_t<double> next(n);
    double* nextData = next.mutable_data();
    int code = kZorOzoOk;
    double approximate = 0.0;
    Diagnostics diagnostics;
    std::vector<std::string> hostErrors;
    std::string reason;
    ListingCapture listing;
    {
      // The library's object under the lock, without the GIL; this object's own fields only
      // with the GIL, below.
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(optimizerMutex());
      // The capture starts after the mutex is taken and is finished before it is released, so the
      // listing it collects belongs to this iteration and not to one running in another thread.
      listing.begin();
      // The library only reads these arrays (the copies of readStepInputs).
      optimize_.SetParameters(static_cast<int>(n), in.x.data(), lower_.data(), upper_.data());
      optimize_.SetObjectiveFunction(in.f, in.df.data());
      optimize_.SetConstraints(static_cast<int>(m), in.g.data(), in.dg.data(), in.gLower.data(),
                               in.gUpper.data(), in.kinds.data());
      code = optimize_.ComputeOptimization(in.precision);
      // Results and diagnostics are read only after success, and in the same locked section as the
      // solve. Otherwise another thread could start an iteration or change a setting between the
      // solve and the reading.
      if (code == kZorOzoOk) {
        optimize_.GetResults(approximate, nextData);
        diagnostics.read(optimize_, static_cast<int>(n), static_cast<int>(m));
      } else {
        reason = optimize_.GetLastMessage();
      }
      hostErrors = zorozo::tools::takeHostErrors();
      listing.finish(code != kZorOzoOk, hostErrors);
    }
    // Replaced on every iteration that reaches the library, refused ones included, unlike the
    // fields below. If the third step is refused, global_iterations stays at 2 and the multipliers
    // are still those of step 2, but host_errors holds the lines of the third.
    hostErrors_ = hostErrors;
    if (code == kZorOzoOk) {
      approximateObjective_ = approximate;
      diagnostics_ = std::move(diagnostics);
      ++steps_;
    }
    // Forwarding and warnings come after the fields are stored, so if either throws, the accessors
    // already describe this iteration. They also need the GIL, which is why they stand outside the
    // locked block.
    listing.forward();
    for (const std::string& line : hostErrors) warnLibrary(line);
    if (code != kZorOzoOk) {
      std::string message =
          "ComputeOptimization refused the global iteration (code " + hexCode(code) + ")";
      if (!reason.empty()) message += ": " + reason;
      for (const std::string& line : hostErrors) message += "\n" + line;
      // The error lines have been issued as warnings above and are repeated in the message, so the
      // exception can be understood without them. The code and the listing's last line travel as
      // separate fields.
      raiseRefusal({static_cast<std::uint32_t>(code), message, listing.lastLine()});
    }
    return next;
  }

  bool smooth() const { return smooth_; }
  // Setting the current value returns early, so assigning False to an undamped optimiser is no
  // error and a second True does not reach the library. Past both tests only the change from off
  // to on remains.
  void setSmooth(bool on) {
    if (on == smooth_) return;
    if (!on) throw py::value_error("the damping cannot be switched off once it is on");
    {
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(optimizerMutex());
      optimize_.OptimizationSmooth();
    }
    smooth_ = true;
  }

  std::string approximation() const { return moving_ ? "moving" : "fixed"; }
  // The name is checked before the lock is taken, and the flag changes only once the library call
  // has returned. Unlike setSmooth there is no early return: giving the current name again still
  // calls the library.
  void setApproximation(const std::string& name) {
    if (name != "fixed" && name != "moving") {
      throw py::value_error("approximation must be 'fixed' or 'moving', not '" + name + "'");
    }
    const bool moving = name == "moving";
    {
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(optimizerMutex());
      optimize_.SetApproximation(moving ? ZorOzoApproximation::MovingPoles
                                        : ZorOzoApproximation::FixedPoles);
    }
    moving_ = moving;
  }

  std::string subproblem() const { return interior_ ? "interior" : "dual"; }
  void setSubproblem(const std::string& name) {
    if (name != "dual" && name != "interior") {
      throw py::value_error("subproblem must be 'dual' or 'interior', not '" + name + "'");
    }
    // Anything but the two names has been refused above, so a single comparison is enough to
    // choose the solver.
    const bool interior = name == "interior";
    {
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(optimizerMutex());
      optimize_.SetSubproblemSolver(interior ? ZorOzoSubproblemSolver::InteriorPoint
                                             : ZorOzoSubproblemSolver::DualAscent);
    }
    interior_ = interior;
  }

  bool chunkedSums() const { return chunked_; }
  void setChunkedSums(bool on) {
    // Only switching off is refused with a communicator. Switching on stays allowed, although the
    // constructor has already set chunked_ in that case.
    if (!on && communicator_) {
      throw py::value_error(
          "a design split over processes is summed in chunks: chunked_sums stays on with comm");
    }
    {
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(optimizerMutex());
      optimize_.SetChunkedSums(on);
    }
    chunked_ = on;
  }

  py::object approximateObjective() const {
    // Tests the step count and not diagnostics_.available: a step that ended as relaxation_only
    // has no multipliers but did set an approximate objective.
    if (steps_ == 0) return py::none();
    return py::float_(approximateObjective_);
  }

  // The one read accessor that asks the library itself instead of a stored copy, so it may wait
  // for an iteration running in another thread. The values go into plain locals first, and the
  // tuple is built after the GIL is back.
  py::tuple accuracy() {
    int iterations = 0;
    double reached = 0.0;
    {
      py::gil_scoped_release released;
      std::lock_guard<std::mutex> lock(optimizerMutex());
      optimize_.GetAccuracy(iterations, reached);
    }
    return py::make_tuple(iterations, reached);
  }

  long globalIterations() const { return steps_; }

  py::object multipliers() const {
    if (!diagnostics_.available) return py::none();
    return py::make_tuple(toArray(diagnostics_.lower), toArray(diagnostics_.upper));
  }
  py::object boundMultipliers() const {
    if (!diagnostics_.available) return py::none();
    return py::make_tuple(toArray(diagnostics_.boundLower), toArray(diagnostics_.boundUpper));
  }
  py::object activeSet() const {
    if (!diagnostics_.available) return py::none();
    return toArray(diagnostics_.active);
  }
  py::object residual() const {
    if (!diagnostics_.available) return py::none();
    return py::make_tuple(diagnostics_.stationarity, diagnostics_.feasibility,
                          diagnostics_.complementarity);
  }
  std::string outcome() const { return outcomeName(diagnostics_.outcome); }
  // Builds a new list on each call, so changes the caller makes to it do not reach hostErrors_.
  py::list hostErrors() const {
    py::list lines;
    for (const std::string& line : hostErrors_) lines.append(py::str(line));
    return lines;
  }

  // Read-only views of the bounds, which keep the optimiser alive.
  static py::array_t<double> lower(const py::object& self) {
    return readOnly(self.cast<const Optimizer&>().lower_, self);
  }
  static py::array_t<double> upper(const py::object& self) {
    return readOnly(self.cast<const Optimizer&>().upper_, self);
  }

 private:
  template <class T>
  static py::array_t<T> toArray(const std::vector<T>& values) {
    // Given no owner, array_t copies the values. The caller's array therefore stays as it is when
    // a later step replaces diagnostics_.
    return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
  }

  static py::array_t<double> readOnly(const std::vector<double>& values, const py::object& owner) {
    // Given an owner, array_t refers to the vector's storage without copying and holds a reference
    // to the owner. This is valid only while the vector is not reallocated, which holds for the
    // bounds.
    py::array_t<double> view(static_cast<py::ssize_t>(values.size()), values.data(), owner);
    // The array shares memory with the bounds that step() passes to the library, so a write from
    // Python would change them without the checks of readBounds.
    view.attr("setflags")(py::arg("write") = false);
    return view;
  }

  static std::string hexCode(int code) {
    char text[16];
    // %X expects an unsigned value, hence the cast; a negative code prints as its two's
    // complement. 26 gives 0x0000001A and -1 gives 0xFFFFFFFF. With a 32-bit int that is 10
    // characters and the terminator, within the 16 available.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
  }

  // Used only with optimizerMutex() held once the object is built. That mutex is shared by all
  // instances, so two optimisers in two threads take turns.
  ZorOzoOptimize optimize_;
  std::unique_ptr<Communicator> communicator_;  // null: the design is all in this process
  long long first_ = 0;                         // global index of this process's first parameter
  long long globalN_ = 0;                       // parameters of the whole design
  std::vector<double> lower_, upper_;
  // These four flags mirror what the library object was last told. Each setter updates its flag
  // after the library call, with the GIL held, and the getters read them without the mutex.
  bool smooth_ = false;
  bool moving_ = false;
  bool interior_ = false;
  bool chunked_ = false;
  long steps_ = 0;
  double approximateObjective_ = 0.0;
  std::vector<std::string> hostErrors_;
  Diagnostics diagnostics_;
};

}  // namespace

// Binds the class to Python. The doc strings are what users read, so a change of behaviour in the
// methods above has to be carried into them. A py::value_error thrown by a constructor, setter or
// step arrives in Python as ValueError.
void registerOptimizer(py::module_& m) {
  py::class_<Optimizer>(m, "Optimizer", R"doc(
The optimiser of a design problem, driven by the caller's loop one global iteration at a time.

At the current design the caller analyses the structure and hands the results to :meth:`step`,
which replaces the problem, inside move limits around the design, by a separable convex
approximation, solves it through its dual and returns the next design. The caller analyses that
design and calls again; the optimiser applies no convergence test across global iterations.

Parameters
----------
lower, upper : array_like of float, shape (n,)
    Bounds of the n design parameters, in the parameters' own units. They are copied. Each
    lower bound must be finite and at most its upper bound; an upper bound may be ``inf``.
    ValueError names the first index that breaks this (or holds a NaN).
smooth : bool, optional
    Damp oscillations (see :attr:`smooth`). Off by default.
approximation : {"fixed", "moving"}, optional
    Where the approximation puts the poles of its reciprocal terms (see :attr:`approximation`).
    ``"fixed"`` by default.
subproblem : {"dual", "interior"}, optional
    The method that solves the approximation (see :attr:`subproblem`). ``"dual"`` by default.
comm : mpi4py.MPI.Intracomm, optional
    A design split by parameter over the processes of this communicator: every process creates
    its optimiser with the bounds of its own slice, the slices laid end to end in rank order
    (:attr:`first` is the local n of the lower ranks, summed), every slice but the last a whole
    number of chunks of 4096 parameters. Each :meth:`step` is then collective: every process
    gives its slice of x, df and dg (shape (m, n) of its own n) and the same f, g, limits, kinds
    and precision, and gets its slice of the next design; the multipliers, :attr:`accuracy` and
    :attr:`outcome` are the same on every process and the bits those of one process in chunked
    mode. The construction is collective too, and so is the optimiser's end: release it on
    every process (its duplicates of the communicator are freed then, unless MPI has been
    finalized). An argument that one process refuses raises ValueError on every process (with
    that rank's message), and a disagreement between the processes is refused on every process
    (RefusedError); none is left waiting. Needs a module built with MPI and mpi4py
    (:data:`zorozo.mpi_available`), else RuntimeError.

Notes
-----
Thread rules: one global iteration at a time per process, whatever the object. The library
keeps process-wide state during a global iteration (its trace level and listing), so a
:meth:`step` that another thread calls meanwhile waits for the running one to finish. The GIL is
released while the library works.
)doc")
      .def(py::init([](const ArrayArg& lower, const ArrayArg& upper, bool smooth,
                       const std::string& approximation, const std::string& subproblem,
                       const py::object& comm) {
             // The options go through the same setters as the properties, so a wrong name gives
             // the same ValueError at construction as later. If one throws, the unique_ptr
             // destroys the half-configured object. The default smooth of False returns early in
             // its setter.
             auto optimizer = std::make_unique<Optimizer>(lower, upper, comm);
             optimizer->setSmooth(smooth);
             optimizer->setApproximation(approximation);
             optimizer->setSubproblem(subproblem);
             return optimizer;
           }),
           py::arg("lower"), py::arg("upper"), py::arg("smooth") = false,
           py::arg("approximation") = "fixed", py::arg("subproblem") = "dual",
           py::arg("comm") = py::none())
      .def("step", &Optimizer::step, py::arg("x"), py::arg("f"), py::arg("df"), py::arg("g"),
           py::arg("dg"), py::arg("g_lower"), py::arg("g_upper"), py::arg("kinds"),
           py::arg("precision") = 1e-8, R"doc(
Run one global iteration from the design x and return the next design.

Parameters
----------
x : array_like of float, shape (n,)
    The current design, within the bounds.
f : float
    The objective at x, to be minimised.
df : array_like of float, shape (n,)
    Its gradient: ``df[i]`` is the derivative of f with respect to ``x[i]``.
g : array_like of float, shape (m,)
    The constraint values at x (m may be 0).
dg : array_like of float, shape (m, n)
    Their gradients: row j is the gradient of constraint j, ``dg[j, i]`` the derivative of
    ``g[j]`` with respect to ``x[i]``.
g_lower, g_upper : array_like of float, shape (m,)
    The limits of the constraints.
kinds : array_like of int, shape (m,)
    What each constraint asks: 1 ``g_lower[j] <= g[j]``, 2 ``g[j] <= g_upper[j]``,
    3 both; 0 leaves constraint j out. Any other value is refused (ValueError naming it).
precision : float, optional
    Stationarity requested of the dual solve of this global iteration (1e-8).

Returns
-------
numpy.ndarray of float, shape (n,)
    The next design, a new array. Arrays that are C-contiguous float64 are handed to the library
    without a copy.

Raises
------
ValueError
    An argument of the wrong shape, length or dtype; the message names it.
RefusedError
    The library refused the global iteration; its message says why (whether the listing is on
    or off), and the error carries the code and the line of the listing about it. The optimiser
    is unchanged.

Notes
-----
Thread rules: one global iteration at a time per process (a second thread waits); the GIL is
released during the library's work. The arrays must not be changed by another thread while the
call runs. Errors that the library records without refusing (a relaxation that cannot meet
the constraints within the move limits, for one) are written to the listing after the report,
kept in :attr:`host_errors` and issued as :class:`LibraryWarning`.
)doc")
      .def_property_readonly("n", &Optimizer::size,
                             "Number of design parameters (of this process's slice, with comm).")
      .def_property_readonly("comm", &Optimizer::comm,
                             "The mpi4py communicator given to the constructor, or None.")
      .def_property_readonly("first", &Optimizer::first, R"doc(
Global index of the first parameter of this process's slice (0 without comm): the local n of
the lower ranks, summed.
)doc")
      .def_property_readonly("global_n", &Optimizer::globalN,
                             "Number of parameters of the whole design (n without comm).")
      .def_property_readonly("lower", &Optimizer::lower,
                             "Lower bounds of the parameters (read-only array).")
      .def_property_readonly("upper", &Optimizer::upper,
                             "Upper bounds of the parameters (read-only array).")
      .def_property("smooth", &Optimizer::smooth, &Optimizer::setSmooth, R"doc(
Oscillation damping, off by default. When on, a global iteration whose new step takes a
parameter back towards the previous start point by more than three quarters of the last step
has its whole step halved. It can be switched on at any time, and not off again.
)doc")
      .def_property("approximation", &Optimizer::approximation, &Optimizer::setApproximation,
                    R"doc(
Where the convex approximation puts the poles of its reciprocal terms (the terms of the
parameters whose derivative is negative): ``"fixed"`` (the default), at the same place for
every global iteration; or ``"moving"``, at ``x[i] - sigma[i]``, with sigma half the range of
the parameter for the first two global iterations, then times 0.7 where the last two steps of
the parameter had opposite signs and times 1.2 where they had the same sign, within 0.01 to 10
times the range (a parameter with an infinite upper bound keeps the fixed pole). Moving poles
need far fewer global iterations on designs of many parameters (topology); leave the damping
off with them there. Setting another value starts sigma again; a value other than the two
raises ValueError.
)doc")
      .def_property("subproblem", &Optimizer::subproblem, &Optimizer::setSubproblem, R"doc(
The method that solves the convex approximation of each later :meth:`step`: ``"dual"`` (the
default), the dual ascent, whose designs are those of earlier runs bit for bit and which suits
few constraints that hold the design; or ``"interior"``, a primal-dual interior-point method
(Newton steps on a dense rows x rows system), which suits hundreds of constraints with dense
gradients that change sign, where the ascent takes seconds to minutes. Both reach the same
optimum to the precision; with ``"interior"``, :attr:`accuracy` gives its Newton steps and its
relative residual. A value other than the two raises ValueError.
)doc")
      .def_property("chunked_sums", &Optimizer::chunkedSums, &Optimizer::setChunkedSums, R"doc(
Reproducible sums, off by default. When on, every sum over the parameters in the dual solve is
formed per fixed chunk of 4096 parameters and the chunks combined in a fixed order: the results
are the same bits on any thread count of the library and differ from the default sums by
rounding only. Can be switched on and off at any time, except with ``comm``: it is then on and
stays on (ValueError).
)doc")
      .def_property_readonly("approximate_objective", &Optimizer::approximateObjective, R"doc(
The optimiser's approximation of the objective at the design the last successful
:meth:`step` returned (before any damping), in the objective's units; None before the first.
)doc")
      .def_property_readonly("accuracy", &Optimizer::accuracy, R"doc(
``(iterations, precision)`` of the design phase of the last successful :meth:`step`: the
iteration count of the dual solve, negative when the requested precision was not reached, and
the stationarity ratio reached. ``(0, 0.0)`` before the first.
)doc")
      .def_property_readonly("global_iterations", &Optimizer::globalIterations,
                             "Number of successful global iterations so far.")
      .def_property_readonly("multipliers", &Optimizer::multipliers, R"doc(
``(lower, upper)``, two arrays of m floats: the multipliers of the constraints at the last
successful :meth:`step`, in the caller's units, as the sensitivity of the optimum of the convex
approximation (of the design problem itself once the loop has converged) to each limit:
``lower[j]`` = d(objective)/d(g_lower[j]) >= 0, ``upper[j]`` = d(objective)/d(g_upper[j]) <= 0.
A side that the kind does not use, or that does not hold the design, gives 0. None before the
first step, or when that step had no design phase (``outcome == "relaxation_only"``).
)doc")
      .def_property_readonly("bound_multipliers", &Optimizer::boundMultipliers, R"doc(
``(lower, upper)``, two arrays of n floats: the multipliers of the parameter bounds at the last
successful :meth:`step`, in the caller's units: the derivative of the Lagrangian (the reduced
gradient) at each parameter that sits on a bound holding it, the sensitivity of the optimum to
that bound: ``lower[i]`` = d(objective)/d(lower[i]) >= 0, ``upper[i]`` =
d(objective)/d(upper[i]) <= 0; 0 for a parameter off its bounds or held only by the move limit.
None as for :attr:`multipliers`.
)doc")
      .def_property_readonly("active_set", &Optimizer::activeSet, R"doc(
Array of m ints: which limits hold the design at the last successful :meth:`step`: 0 none,
1 the lower limit, 2 the upper limit, 3 both (a kind-3 constraint with equal limits). None as
for :attr:`multipliers`.
)doc")
      .def_property_readonly("residual", &Optimizer::residual, R"doc(
``(stationarity, feasibility, complementarity)``: residuals of the optimality
(Karush-Kuhn-Tucker) conditions of the convex approximation at the design phase's point of the
last successful :meth:`step` (before any damping), in the optimiser's scaled units, so relative
measures: the largest projected derivative of the Lagrangian along a parameter, the largest
violation of an approximate constraint row, the largest multiplier times its row. None as for
:attr:`multipliers`.
)doc")
      .def_property_readonly("outcome", &Optimizer::outcome, R"doc(
How the dual solve of the design phase of the last successful :meth:`step` ended:
``"converged"``; ``"precision_not_reached"`` (iteration limit, ratio above the precision; the
iteration count of :attr:`accuracy` is then negative); ``"stationary_at_rounding"`` (iteration
limit with the ratio at rounding level, 1e-14 or below: as good as converged);
``"iteration_limit"`` (ratio at or below the precision but above rounding, the rest of the test
unmet); ``"rows_violated"`` (the test met, or the ratio at rounding level, with the approximate
design beyond one of its rows by more than the precision in scaled units, the feasibility of
:attr:`residual`: never called converged); ``"relaxation_only"`` (no design phase: the
relaxation could not meet every row and the step returned its point); ``"not_computed"`` before
the first.
)doc")
      .def_property_readonly("host_errors", &Optimizer::hostErrors, R"doc(
Lines of the errors the library recorded during the last :meth:`step` without refusing it.
)doc");
}

}  // namespace zorozo::python
