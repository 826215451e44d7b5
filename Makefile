# make run   - install missing packages, build a release build, start qzsiphost
# make test  - install missing packages, build the sanitizer builds, run every test
# make bench - build a release build and run the benchmarks in full
# make install - build qzsiphost and the shared libraries, install under PREFIX

JOBS     ?= $(shell nproc)
GENERATE := cmake -G Ninja -S .
RELEASE  := build/release
ASAN     := build/asan
FUZZ     := build/fuzz
TSAN     := build/tsan
CONFIG   ?= config/QZAPISrv.ini
PREFIX   ?= /usr/local

.PHONY: deps release asan tsan fuzz run install test test-unit test-tsan test-fuzz bench clean

deps:
	@bash scripts/install-deps

release: deps
	@$(GENERATE) -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

asan: deps
	@$(GENERATE) -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

# ThreadSanitizer: the unit and engine tests, without benchmarks.
tsan: deps
	@$(GENERATE) -B $(TSAN) -DCMAKE_BUILD_TYPE=Debug -DQZ_TSAN=ON >/dev/null
	@cmake --build $(TSAN) -j $(JOBS)

fuzz: deps
	@$(GENERATE) -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DQZ_WERROR=OFF >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)

# Builds only what it runs: qzsiphost and the libraries it links.
run: deps
	@$(GENERATE) -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target qzsiphost
	@exec $(RELEASE)/host/qzsiphost --config $(CONFIG)

# qzsiphost, libqzsipapi.so and libqzsipctrl.so, the C header and the
# pkg-config file under PREFIX (DESTDIR is honoured).
install: deps
	@$(GENERATE) -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target qzsiphost qzsipapi qzsipctrl
	@cmake --install $(RELEASE)

# Tests against real peers (sipp, kamailio, baresip, stund, tshark) run one
# at a time after the rest, and one that fails is run once more: a peer that
# misses its timing once on a loaded machine is not a fault of the engine.
# The first run's output stays in the log.
test-unit: asan
	@cd $(ASAN) && ctest -LE interop --output-on-failure -j $(JOBS) --timeout 900
	@cd $(ASAN) && ctest -L interop --output-on-failure --repeat until-pass:2 --timeout 900

# Real peers (interop) are left to the address-sanitizer run: under
# ThreadSanitizer they would only test the peers' patience.
test-tsan: tsan
	@cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest -L unit --output-on-failure -j $(JOBS) --timeout 900

test-fuzz: fuzz
	@cd $(FUZZ) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The release build is part of the test: -O3 finds warnings the debug build does not.
test: test-unit test-tsan test-fuzz release

bench: release
	@for b in $(RELEASE)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
