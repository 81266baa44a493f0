# Orvane: the two commands are `make run` and `make test`.
SHELL := /bin/bash
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
DATA_DIR   ?= .data/devservice
# Whether the caller named the service address (environment or command line), before the default.
SERVICE_URL_GIVEN := $(if $(filter environment environment% command%,$(origin VELNOR_SERVICE_URL)),$(VELNOR_SERVICE_URL))
export VELNOR_SERVICE_URL ?= http://127.0.0.1:4100
# The test build's address: the one given, else a free port picked when the build folder is first
# configured and kept there (scripts/test-service-url.mjs), so tests never need port 4100 free.
TEST_SERVICE_URL = $(shell node scripts/test-service-url.mjs $(TEST_BUILD) '$(SERVICE_URL_GIVEN)')

.PHONY: deps web shell shell-test run test test-under-load bench clean

deps:
	@bash scripts/deps.sh

web: deps
	npx vite build --logLevel warn

# Release shell: no automation, no arguments read.
shell: web
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_TEST_BUILD=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Test build: the same code, with WebDriver automation allowed and a throw-away update key kept in
# the build folder, so the signed-update road is tested end to end. Its web build, made for the
# test build's own service address, lives in the build folder beside it.
shell-test: deps
	@url='$(TEST_SERVICE_URL)' && echo "test build service address: $$url" && \
	VELNOR_SERVICE_URL="$$url" npx vite build --logLevel warn --outDir "$(abspath $(TEST_BUILD))/web" && \
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_TEST_BUILD=ON \
	  -DVELNOR_SERVICE_URL="$$url" -DVELNOR_WEB_DIST="$(abspath $(TEST_BUILD))/web" \
	  -DVELNOR_UPDATER_PUBKEY=$$(node e2e/shell/updater-test-key.mjs $(TEST_BUILD)) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)

run: shell
	@bash scripts/run.sh $(BUILD) $(DATA_DIR)

test: shell-test
	@bash scripts/test-all.sh $(TEST_BUILD)

# The same suites with every core busy twice over (stress-ng) beside them.
test-under-load: shell-test
	@bash scripts/test-all.sh --under-load $(TEST_BUILD)

bench: shell shell-test
	@bash bench/run.sh $(BUILD) $(TEST_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) dist
