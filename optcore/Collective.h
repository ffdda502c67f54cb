// The processes of a design split by variable, as the core and the facade see them: every
// decision of a global iteration that looks at the N variables (a count, a comparison, a test,
// a maximum, a sum in variable order) is combined across them here, so that every process makes
// the same decision with the bits one process would have. The core and the facade know only
// this interface; the distributed library (distributed/) implements it on MPI and the facade
// lends it to the core through eaopcol for the length of one call. Null (one process holding
// every variable): nothing here is called and nothing changes.
//
// Every member is collective: every process calls it at the same point of the call, in the
// same order, with the same counts.
#pragma once
#include <cstddef>

#include "optcore/CoreRecords.h"

namespace zorozo::core {

class Collective {
 public:
  virtual ~Collective() = default;

  // This process writes the listing (the first one).
  virtual bool root() const = 0;
  // This process holds the variables that follow the design's own (the relaxation variable):
  // the last one.
  virtual bool last() const = 0;
  // Variables of the whole design (the sum of every process's n).
  virtual long long globalN() const = 0;
  // 0-based global index of this process's first variable.
  virtual long long first() const = 0;

  // Whether `mine` is true on some process.
  virtual bool any(bool mine) = 0;
  // The sums of `count` counts over every process, in place (exact).
  virtual void sumCounts(long long* values, int count) = 0;
  // The largest of each of `count` values over every process, in place: std::max taken in rank
  // order, as one pass over the variables takes it (a NaN never replaces a number).
  virtual void maxima(double* values, int count) = 0;
  // A sum in variable order across the processes, `count` sums at a time: continueSums leaves
  // in `values` the running sums where the previous process ended (on the first process they
  // stay as they are), the caller adds its own terms in order, and handOnSums passes them to
  // the next process and leaves on every process the sums of the last. The bits are those of
  // one pass over every variable.
  virtual void continueSums(double* values, int count) = 0;
  virtual void handOnSums(double* values, int count) = 0;
  // The last process's `count` values on every process.
  virtual void fromLast(double* values, int count) = 0;

  // A refusal agreed by every process: `code` (0: this process refuses nothing) and its message
  // on entry; on return the code and message of the first process (lowest rank) that refused,
  // or 0 when none did.
  virtual int agreeRefusal(int code, char* message, std::size_t capacity) = 0;

  // The listing's table of parameters, gathered in pieces: every process but the first sends
  // its rows (`width` values each) with sendRows, in pieces of at most kRowPiece rows, ended by
  // an empty piece; the first takes them with receiveRows, process after process, piece after
  // piece (the row count of the piece, 0 at the end of a process's rows).
  static constexpr int kRowPiece = 4096;
  virtual void sendRows(const double* rows, int count, int width) = 0;
  virtual int receiveRows(int from, double* rows, int width) = 0;
  virtual int size() const = 0;

  // The first process's `value` on every process.
  virtual int fromRoot(int value) = 0;

  // What every process must hold alike for a global iteration, checked before it: this
  // process's n (its first index is the collective's own), the rows and their kinds, limits and
  // values, the objective value, the precision and the object's settings. Arrays may be null
  // (taken as zeros: the input checks refuse them later).
  struct CallFacts {
    int n = 0;
    int m = 0;
    const int* kinds = nullptr;
    const double* lowerLimits = nullptr;
    const double* upperLimits = nullptr;
    const double* values = nullptr;
    double objective = 0.0;
    double precision = 0.0;
    const int* settings = nullptr;
    int settingCount = 0;
  };
  // 0 when the processes agree and their slices tile the design in whole chunks (globalN then
  // holds the design's size); else the same code and message on every process.
  virtual int agree(const CallFacts& facts, char* message, std::size_t capacity) = 0;
  // For the length of one global iteration, from its agreement on: the core's chunked sums go
  // through the processes, `record` (the core's chunk exchange record eaopchx, handed over by
  // the facade so that the implementation reaches no global of the library) filled until
  // endCall.
  virtual void beginCall(ChunkExchange& record) = 0;
  virtual void endCall() = 0;
};

// The collective of the current call; null when one process holds every variable.
extern Collective* eaopcol;

// The variables of an evaluation on this process: N plus the P that follow the design's own
// when this process holds them (every process holds its N; the relaxation variable lives on the
// last one).
inline int ownedVariables(int N, int P) {
  return eaopcol == nullptr || eaopcol->last() ? N + P : N;
}

// The verdict `mine` of this process, taken by every one: true when it holds on some process.
inline bool anyProcess(bool mine) {
  return eaopcol == nullptr ? mine : eaopcol->any(mine);
}

// Whether this process writes the core's messages to the listing.
inline bool writesListing() {
  return eaopcol == nullptr || eaopcol->root();
}

// `count` sums formed in variable order across the processes: addTerms(values) adds this
// process's terms to the running sums; with one process it is one pass, as it always was.
template <class AddTerms>
void sumInOrder(double* values, int count, AddTerms addTerms) {
  if (eaopcol != nullptr) eaopcol->continueSums(values, count);
  addTerms(values);
  if (eaopcol != nullptr) eaopcol->handOnSums(values, count);
}

}  // namespace zorozo::core
