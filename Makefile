# make run   installs dependencies, builds and starts the demo (see README).
# make run-gui  the same for the tray tool, on your display or under Xvfb.
# make test  installs dependencies, builds and runs every test under both presets.
JOBS ?= $(shell nproc)

.PHONY: deps build build-asan test test-default test-asan run run-gui run-nat clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

test-default: build
	ctest --preset default

test-asan: build-asan
	ctest --preset asan

test: test-default test-asan

run: build
	@scripts/run-demo build/default

run-gui: build
	@scripts/run-demo --gui build/default

# The NAT manager's window against the simulated router (see README).
run-nat: build
	@scripts/run-demo --nat build/default

clean:
	rm -rf build
