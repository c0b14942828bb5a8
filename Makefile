# make build: set up the machine and build the module into .venv
# make test:  build, then run every C++ and Python test
# make stubs: build, then write the typing stubs under py/stubs from the module's declarations
# make demo:  build, then run every example from raw files to a split
# make bench: build (and the C++ microbenchmarks), then compare kovra with its peers, print the table and
#             write it with the figures to bench/results/ (BENCH_ARGS="leiden --quick": a subset at small
#             sizes, written to build/bench-results/ instead)
PYTHON := .venv/bin/python
BUILD_DIR := build/dev
BENCH_ARGS ?=

.PHONY: setup build test stubs demo bench clean

setup:
	@bash scripts/setup.sh

build: setup
	@bash scripts/build.sh $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j 2
	KOVRA_FRAME_TEST_DIR=$(BUILD_DIR)/frame_module KOVRA_STUB_GENERATOR=$(BUILD_DIR)/kovra_generate_stubs \
	  $(PYTHON) -m pytest -q tests/python

stubs: build
	rm -rf py/stubs/kovra
	$(BUILD_DIR)/kovra_generate_stubs py/stubs

EXAMPLES := molecules proteins structures vectors

demo: build
	@for example in $(EXAMPLES); do \
	  echo "== examples/$$example.py"; $(PYTHON) examples/$$example.py || exit 1; echo; \
	done

bench: build
	$(PYTHON) -m pip install -q --disable-pip-version-check -r bench/requirements.txt
	cmake -S . -B build/bench -G Ninja -DKOVRA_BUILD_BENCHMARKS=ON -DKOVRA_BUILD_PYTHON=OFF > /dev/null
	cmake --build build/bench
	cd bench && ../$(PYTHON) run_all.py $(BENCH_ARGS)

clean:
	rm -rf build
