# Two set-up commands on a fresh machine:
#   make run    installs what is missing, builds, and runs the zorozo program's main job
#   make test   installs what is missing, builds and runs the suite (CTest, then the Python tests
#               with pytest), then the C++ suite again under ASan+UBSan, then the thread tests
#               under ThreadSanitizer, then runs the fuzzers for a bounded time; it first checks
#               the formatting
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DZOROZO_WERROR=ON
FUZZ_SECONDS ?= 30
# The interpreter the Python module is built for and tested with: Debian's, whose NumPy, SciPy
# and matplotlib come from scripts/packages.txt (python3 on PATH may be another one).
PYTHON ?= /usr/bin/python3

.PHONY: all setup build build-quiet build-asan build-fuzz build-tsan run test test-plain test-asan test-tsan fuzz fuzz-long bench clean format-check docs

all: build

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython3_EXECUTABLE=$(PYTHON) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

build-asan: setup
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZOROZO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

# ThreadSanitizer build of the thread tests only (the library's pool and the shared kernels,
# skyline objects that share a factor).
build-tsan: setup
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOROZO_TSAN=ON -DZOROZO_BENCH=OFF \
	  $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target test_trial_kernels test_skyline_sharing

build-fuzz: setup
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DZOROZO_FUZZ=ON -DZOROZO_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)

# The build of make run is quiet: its output goes to build/make-run.log, shown only on failure.
build-quiet: setup
	@mkdir -p build
	@echo "building in build/ (log: build/make-run.log) ..."
	@{ cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) && \
	   cmake --build build -j $(JOBS); } > build/make-run.log 2>&1 || \
	 { tail -n 40 build/make-run.log; echo "build failed: see build/make-run.log"; exit 1; }

run: build-quiet
	./build/tools/zorozo --version
	./build/tools/zorozo check
	./build/tools/zorozo optimize cantilever --last-report
	./build/tools/zorozo optimize truss10 --last-report
	# The topology design ends converged by its own stop (exit status 0).
	./build/tools/zorozo optimize topology --case mbb --nelx 60 --nely 20 --quiet \
	  --png $(CURDIR)/build/topology_mbb.png

test-plain: build
	cd build && OPENBLAS_NUM_THREADS=1 ctest --output-on-failure -j $(JOBS)
	OPENBLAS_NUM_THREADS=1 PYTHONPATH=build/python ZOROZO_PROGRAM=build/tools/zorozo \
	  $(PYTHON) -m pytest -q -p no:cacheprovider tests/python

test-asan: build-asan
	cd build-asan && OPENBLAS_NUM_THREADS=1 ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/test_trial_kernels \
	  --gtest_filter='WorkThreads.Kernels*:WorkThreads.Chunked*'
	OPENBLAS_NUM_THREADS=1 TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ./build-tsan/tests/test_skyline_sharing

fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/run-fuzzers.sh build-fuzz

# Every fuzz target for FUZZ_LONG_SECONDS (5 minutes) each, with its count of inputs run.
FUZZ_LONG_SECONDS ?= 300
fuzz-long: build-fuzz
	FUZZ_ALL_SECONDS=$(FUZZ_LONG_SECONDS) bash scripts/run-fuzzers.sh build-fuzz

# Every C++ file must be as clang-format (.clang-format at the root) leaves it.
format-check: setup
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# The API reference (Doxygen, warnings as errors) in build/docs/api/html; the build makes it too.
docs: build
	cmake --build build --target docs

test: format-check docs test-plain test-asan test-tsan fuzz

bench: build
	OPENBLAS_NUM_THREADS=1 bash scripts/run-benchmarks.sh build

clean:
	rm -rf build build-asan build-fuzz
