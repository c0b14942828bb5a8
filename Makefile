# make build: set up the machine and build the module into .venv
# make test:  build, then run every C++ and Python test
PYTHON := .venv/bin/python
BUILD_DIR := build/dev

.PHONY: setup build test clean

setup:
	@bash scripts/setup.sh

build: setup
	$(PYTHON) -m pip install -q --disable-pip-version-check --no-build-isolation \
	  -Cbuild-dir=$(BUILD_DIR) -Ccmake.define.KOVRA_BUILD_TESTS=ON .

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j 2
	KOVRA_FRAME_TEST_DIR=$(BUILD_DIR)/frame_module $(PYTHON) -m pytest -q tests/python

clean:
	rm -rf build
