# The two commands a new machine needs: `make run` and `make test`.
BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN  ?= -G Ninja

.PHONY: setup configure build run test test-native-sanitized bench fuzz screenshots clean

setup:
	@bash scripts/install-deps.sh
	@bash scripts/fetch-fonts.sh || echo "setup: Space Grotesk could not be fetched; drawn graphics use the default font"

configure: setup
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/bin/fennix

# The sanitized build of the native core goes on beside the suite, which spends much of its time
# waiting on servers and clocks; its output follows the suite's.
test: build
	@$(MAKE) --no-print-directory test-native-sanitized >$(BUILD_DIR)/native-sanitized.log 2>&1 & sanitized=$$!; \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS); suite=$$?; \
	wait $$sanitized; native=$$?; \
	echo "== the native core's tests under AddressSanitizer and UBSan"; cat $(BUILD_DIR)/native-sanitized.log; \
	test $$suite -eq 0 && test $$native -eq 0

# Every screen in both themes and both languages, as PNG files under $(BUILD_DIR)/screenshots,
# with index.html showing each screen's four pictures side by side.
screenshots: build
	QT_QPA_PLATFORM=offscreen bash scripts/with-pulse.sh ./$(BUILD_DIR)/bin/fennix_screenshots $(BUILD_DIR)/screenshots

# The native core's tests once more, built with AddressSanitizer and UBSan.
test-native-sanitized: setup
	@cmake -S . -B $(ASAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DFENNIX_NATIVE_ONLY=ON -DFENNIX_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS) --target native_tests
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -L native -LE timing

# Every benchmark, each with the real component it needs (not part of `make test`).
bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	bash scripts/run-benchmarks.sh $(BUILD_DIR)

# Bounded fuzzing of the AMF0 reader (libFuzzer with address and UB checks).
fuzz: setup
	bash scripts/fuzz-amf.sh 60

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
