// Texts the outer level hands to the print routines, byte for byte with their lengths, and the
// trace level that gates the traces. The print routines are the recording ones of
// PrintRecorder.h, and the report routine ehrprog below records its calls the same way, so the
// padding and lengths given to them can be checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrintRecorder.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

using printrec::calls;

int reportAnswer = 0;       // what the recording ehrprog answers
int reportStatus = -12345;  // what it leaves in the status when it answers 1 (-12345: untouched)

}  // namespace

extern "C" int ehrprog(const int* code, const char* text, int* status, int length) {
  calls().push_back({"ehrprog", std::string(text, static_cast<std::size_t>(length)), length,
                     std::to_string(*code)});
  if (reportAnswer == 1 && reportStatus != -12345) *status = reportStatus;
  return reportAnswer;
}

namespace {

class CoreMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    calls().clear();
    reportAnswer = 0;
    reportStatus = -12345;
    zorozo::core::eaoptrc = 0;
  }
  void TearDown() override { zorozo::core::eaoptrc = 0; }
};

// Runs eaoplrc on one variable and the given rows.
void relax(std::vector<double> g) {
  int N = 1, M = static_cast<int>(g.size()), P = -1;
  std::vector<double> x0(2, 1.0), bounds(4, 1.0), relaxCoef(4, 0.0), G(2 * M, 0.0), c(M, 0.0),
      r(M, 0.0);
  std::vector<int> flags(4, 1), reservedRelax(2, 1), T(2 * M, 1), rowFlags(M, 1);
  double f = 0.0;
  eaoplrc(&N, &M, x0.data(), flags.data(), bounds.data(), &f, g.data(), relaxCoef.data(),
          reservedRelax.data(), G.data(), c.data(), T.data(), rowFlags.data(), r.data(), &P);
}

TEST_F(CoreMessages, RelaxationTracesOnlyAboveLevelZero) {
  struct Case {
    int level;
    std::vector<double> g;
    std::vector<std::string> texts;
  };
  const std::string head = "<<< eaoplrc >>>    Processus de ";
  const Case cases[] = {
      {1, {1.0, -1.0}, {head, "relaxation de contraintes actif."}},
      {3, {-1.0, 0.0}, {head, "relaxation de contraintes inactif."}},
      {0, {1.0}, {}},
      {-1, {1.0}, {}},
  };
  for (const Case& cs : cases) {
    calls().clear();
    zorozo::core::eaoptrc = cs.level;
    relax(cs.g);
    ASSERT_EQ(calls().size(), cs.texts.size()) << "level " << cs.level;
    for (std::size_t k = 0; k < calls().size(); ++k) {
      EXPECT_EQ(calls()[k].routine, "eaoprnt");
      EXPECT_EQ(calls()[k].text, cs.texts[k]);
      EXPECT_EQ(calls()[k].length, static_cast<int>(cs.texts[k].size()));
    }
  }
  EXPECT_EQ(head.size(), 32u);
}

// The failure message of the primal solve is printed whatever the trace level.
TEST_F(CoreMessages, InfiniteValuePaddedToForty) {
  for (const int level : {0, 2}) {
    calls().clear();
    zorozo::core::eaoptrc = level;
    int N = 1, M = 0, P = 0, nfree = -1, nprim = -1, errorCode = 0;
    int flags[4] = {0, 0, 0, 0}, reserved[2] = {0, 0}, T[2] = {1, 1}, freeList[1] = {0};
    int interior[2] = {0, 0};
    double bounds[4] = {0, 0, 0, 0}, coef[4] = {1.0, 0.0, 0, 0}, G[2] = {0, 0}, c[1] = {0};
    double r[1] = {0}, lambda[1] = {0}, A[2], B[2], Y[4];
    EXPECT_EQ(eaoplxx(&N, &M, &P, flags, bounds, coef, reserved, G, c, T, r, lambda, &nfree,
                      freeList, A, B, Y, interior, &nprim, &errorCode),
              1);
    EXPECT_EQ(errorCode, 1);
    ASSERT_EQ(calls().size(), 1u) << level;
    EXPECT_EQ(calls()[0].routine, "eaoprnt");
    EXPECT_EQ(calls()[0].length, 40);
    EXPECT_EQ(calls()[0].text, " >>> INFINITE VALUE <<<" + std::string(17, ' '));
  }
}

// eaopti1 with one parameter; mode, p and L as given.
int entry(int mode, int p, int L, int& status) {
  int n = 1, rowCount = 0, m = 0, q = 0, unused = 0, kinds[1] = {0}, starts[1] = {0};
  int vars[1] = {0}, boundFlags[4], rowFlags[4];
  double x[1] = {1.0}, lower[1] = {0.0}, upper[1] = {2.0}, fv[3] = {1, 2, 3}, fg[3] = {1, 1, 1};
  double gv[1] = {0}, gg[1] = {0}, limits[2] = {0, 0}, coef[1] = {0}, rhs[1] = {0};
  double objScale, y[2], bounds[4], norm, objGrad[2], rowValues[4], rowGrad[8], scale[2];
  double shift[2];
  return eaopti1(&mode, &n, &L, &rowCount, x, lower, upper, &p, &m, fv, fg, gv, gg, limits, kinds,
                 &q, &unused, starts, vars, coef, rhs, &objScale, y, boundFlags, bounds, &norm,
                 objGrad, rowValues, rowGrad, scale, shift, rowFlags, &status);
}

TEST_F(CoreMessages, EntrySizeMessages) {
  int status = 0;
  EXPECT_EQ(entry(1, 3, 1, status), 1);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].routine, "eaoprnti");
  EXPECT_EQ(calls()[0].text, "INVALID NUMBER OF OBJECTIVE VALUES");
  EXPECT_EQ(calls()[0].length, 34);
  EXPECT_EQ(calls()[0].number, "3");

  calls().clear();
  status = 0;
  EXPECT_EQ(entry(2, 3, 1, status), 1);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].routine, "eaoprnti");
  EXPECT_EQ(calls()[0].text, "INVALID NUMBER OF PARAMETERS");
  EXPECT_EQ(calls()[0].length, 28);
  EXPECT_EQ(calls()[0].number, "1");
}

// Refused whatever the report answers; when it answers 1 the status is the one the report left
// (here 7), when it answers 0 the refusal sets 1.
TEST_F(CoreMessages, UnknownModeReportedWithItsCodeAndRefusedWhateverTheAnswer) {
  for (const int answer : {0, 1}) {
    calls().clear();
    reportAnswer = answer;
    reportStatus = 7;
    int status = 0;
    EXPECT_EQ(entry(9, 1, 1, status), 1) << answer;
    EXPECT_EQ(status, answer == 1 ? 7 : 1) << answer;
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].routine, "ehrprog");
    EXPECT_EQ(calls()[0].length, 24);
    EXPECT_EQ(calls()[0].text, std::string("PROCESS NON-IMPLEMENTED") + '\0');
    EXPECT_EQ(calls()[0].number, "9");
  }
}

}  // namespace
