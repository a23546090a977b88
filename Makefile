# make run   builds the program, makes the demo database when it is missing, and starts it.
# make test  builds everything and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEMO_DIR ?= demo/PAF
# The build's own folder changes are noise between the build's progress and the program.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build run test bench install package clean

all: build

deps:
	@./scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@./scripts/build.sh $(BUILD) $(JOBS)

run: configure
	@./scripts/build.sh $(BUILD) $(JOBS) toposhift make_demo_db
	@if [ ! -f $(DEMO_DIR)/INDIV2.DAT ] && [ -x $(BUILD)/make_demo_db ]; then \
	  $(BUILD)/make_demo_db $(DEMO_DIR) >/dev/null; fi
	@if [ -f $(DEMO_DIR)/INDIV2.DAT ]; then \
	  printf 'Type  %s  at the path prompt. Enter starts... ' \
	    "$(CURDIR)/$(DEMO_DIR)"; read -r _ || true; fi
	@$(BUILD)/toposhift

test: build
	@./scripts/test.sh $(BUILD) $(JOBS)

bench: build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

# make install PREFIX=/opt/toposhift puts both commands and their manual pages under PREFIX.
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same, in the build folder.
package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
