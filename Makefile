# The commands of the README, over CMake presets (CMakePresets.json).
JOBS ?= $(shell nproc)
# Where `make install` puts the program: the user's own folders unless told otherwise. The
# prefix reaches the install as it was given (its raw value, quoted for the shell), so that the
# install's check sees a `$` in it rather than what make or the shell would make of it.
ifeq ($(origin PREFIX),undefined)
PREFIX := $(HOME)/.local
endif
shell_word = '$(subst ','\'',$(1))'

.PHONY: deps run install test build-test check-includes check-format tsan tsan-run fuzz bench format ui ui-test

deps:
	bash scripts/install-deps.sh

# Only the program and what it needs at run time (its icons); the benchmarks are `make bench`'s.
run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target tovik
	bash scripts/ui.sh build
	bash scripts/run-app.sh build/release

# The program with its pages, menu entry, icons and file-manager actions, under PREFIX.
install: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target tovik
	bash scripts/ui.sh build
	cmake --install build/release --prefix $(call shell_word,$(value PREFIX))

# The desktop program's smoke test shows the built pages, so they are built with the tests.
build-test: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	bash scripts/ui.sh build

# Every include follows the module graph (scripts/check-includes.sh); checked before building.
check-includes:
	bash scripts/check-includes.sh

# Every tracked C++ file is as clang-format writes it; `make format` mends what this finds.
check-format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

# The fuzz targets run for 20 s each here, side by side; `make fuzz` gives them 30 s.
test: check-includes check-format build-test
	ctest --preset test -j $(JOBS)
	FUZZ_SECONDS=20 bash scripts/run-fuzzers.sh
	$(MAKE) --no-print-directory tsan-run
	bash scripts/ui.sh test

# The concurrent tests (those labelled tsan) under ThreadSanitizer, in a build of their own.
tsan: deps tsan-run

tsan-run:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

fuzz: deps
	bash scripts/run-fuzzers.sh

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bash scripts/run-benchmarks.sh build/release

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

# The web interface alone: build its pages, or build and test them.
ui: deps
	bash scripts/ui.sh build

ui-test: deps
	bash scripts/ui.sh test
