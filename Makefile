# make run   builds the program, makes the demo database when it is missing, and starts it.
# make test  builds everything and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEMO_DIR ?= demo/PAF
# The build's own folder changes are noise between the build's progress and the program.
MAKEFLAGS += --no-print-directory
# The programs and what make install puts beside them (the compressed manual pages, the
# copyright and the changelog).
PROGRAMS = toposhift toposhift-db toposhift_docs

.PHONY: all deps configure configure-tests build programs run test bench install package clean

all: build

# Each target asks only for the Debian packages it needs (scripts/deps.sh names them).
deps:
	@./scripts/deps.sh --test

# The programs alone: the tests are built only where their libraries are found, or asked for.
configure:
	@./scripts/deps.sh --build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

configure-tests:
	@./scripts/deps.sh --test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOPOSHIFT_TESTS=ON \
	  $(CMAKE_FLAGS) >/dev/null

build: configure-tests
	@./scripts/build.sh $(BUILD) $(JOBS)

programs: configure
	@./scripts/build.sh $(BUILD) $(JOBS) $(PROGRAMS)

run: configure
	@./scripts/build.sh $(BUILD) $(JOBS) toposhift make_demo_db
	@if [ ! -f $(DEMO_DIR)/INDIV2.DAT ] && [ -x $(BUILD)/make_demo_db ]; then \
	  $(BUILD)/make_demo_db $(DEMO_DIR) >/dev/null; fi
	@if [ -f $(DEMO_DIR)/INDIV2.DAT ]; then \
	  printf 'Type  %s  at the path prompt. Enter starts... ' \
	    "$(abspath $(DEMO_DIR))"; read -r _ || true; fi
	@$(BUILD)/toposhift

test: build
	@./scripts/test.sh $(BUILD) $(JOBS)

bench: build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

# make install PREFIX=/opt/toposhift puts both commands (stripped), their manual pages
# (compressed), the copyright and the changelog under PREFIX. The folders it creates are open
# to every user, whatever the umask (CMake would give them the umask's mode).
PREFIX ?= /usr/local
install: programs
	@umask 022 && cmake --install $(BUILD) --prefix $(PREFIX) --strip

# A Debian package of the same, in the build folder.
package: programs
	@./scripts/deps.sh --package
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)

# make windows       cross-builds toposhift.exe, toposhift-db.exe and the tests for Windows.
# make windows-test  runs the Windows tests under wine.
# make windows-e2e   runs both programs under wine: the companion around a whole move job.
# make windows-zip   puts the two programs, a README and the demo database in a zip.
WINDOWS_BUILD ?= build-windows
WINDOWS_ZIP ?= $(WINDOWS_BUILD)/toposhift-windows.zip
WINE_PREFIX ?= $(abspath $(WINDOWS_BUILD))/wine
WINESERVER = WINEPREFIX=$(WINE_PREFIX) /usr/lib/wine/wineserver

.PHONY: windows windows-test windows-e2e windows-zip

windows:
	@./scripts/deps.sh --windows
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@./scripts/build.sh $(WINDOWS_BUILD) $(JOBS)

# One wine server for the whole run, started first (each test would otherwise wait seconds for
# its own) and ended after it, whatever the result.
windows-test: windows
	@WINEPREFIX=$(WINE_PREFIX) ./scripts/wine-run.sh --start
	@WINEPREFIX=$(WINE_PREFIX) ./scripts/test.sh $(WINDOWS_BUILD) $(JOBS); \
	  status=$$?; $(WINESERVER) -k; exit $$status

# Checked against the same job run by the Linux program, so it needs the Linux build too.
windows-e2e: windows build
	@WINEPREFIX=$(WINE_PREFIX) ./scripts/windows-e2e.sh $(WINDOWS_BUILD) $(BUILD)

# The demo database is made by the Linux build's make_demo_db: its bytes are the same anywhere.
windows-zip: windows configure
	@cmake --build $(BUILD) -j $(JOBS) --target make_demo_db
	@./scripts/windows-zip.sh $(WINDOWS_BUILD) $(BUILD)/make_demo_db $(WINDOWS_ZIP)
