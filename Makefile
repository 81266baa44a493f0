# Orvane: the two commands are `make run` and `make test`.
SHELL := /bin/bash
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
DATA_DIR   ?= .data/devservice
export VELNOR_SERVICE_URL ?= http://127.0.0.1:4100

.PHONY: deps web shell shell-test run test bench clean

deps:
	@bash scripts/deps.sh

web: deps
	npx vite build --logLevel warn

# Release shell: no automation, no arguments read.
shell: web
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_TEST_BUILD=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Test build: the same code, with WebDriver automation allowed and a throw-away update key kept in
# the build folder, so the signed-update road is tested end to end.
shell-test: web
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_TEST_BUILD=ON \
	  -DVELNOR_UPDATER_PUBKEY=$$(node e2e/shell/updater-test-key.mjs $(TEST_BUILD)) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)

run: shell
	@bash scripts/run.sh $(BUILD) $(DATA_DIR)

test: shell-test
	@bash scripts/test-all.sh $(TEST_BUILD)

bench: shell shell-test
	@bash bench/run.sh $(BUILD) $(TEST_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) dist
