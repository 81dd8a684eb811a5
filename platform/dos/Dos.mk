# DISKHOP.COM and its test build DHTEST.COM for MS-DOS, with the machine's
# own g++ and binutils: 32-bit code for a 16-bit segment (-m16), no C++
# library, a start-up in assembly and a link script for a flat .COM.
#   make -f platform/dos/Dos.mk        (the top Makefile's `make dos`)
OUT      := build/dos
CXX      ?= g++
HOSTCXX  ?= g++
PROGRAM_DIRS := $(shell sed '/^\#/d' program-folders.txt)
PROGRAM_SRC  := $(foreach d,$(PROGRAM_DIRS),$(wildcard $(d)/*.cpp))
PLATFORM_SRC := $(filter-out platform/dos/StampChecksum.cpp,$(wildcard platform/dos/*.cpp)) \
                $(wildcard platform/common/*.cpp)
# For size: no frame pointer, arguments in registers (the assembly's entry points say
# otherwise where they take them on the stack), only the smallest
# functions inlined, none where it would deepen the stack much, and no
# per-file copies of a shared function with its arguments taken apart
# (-fno-ipa-sra: ShortText's Append was in six files so).
DOSFLAGS := -std=c++20 -m16 -march=i386 -Os -mregparm=3 -finline-limit=8 -fconserve-stack -fno-ipa-sra \
            -fomit-frame-pointer \
            -ffreestanding -fno-exceptions -fno-rtti -fno-pic \
            -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector \
            -mno-sse -mno-mmx -mno-80387 -fno-tree-loop-distribute-patterns -fno-builtin \
            -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections \
            -nostdinc++ -isystem platform/dos/include -I. -Wall -Wextra -MMD -MP

PROGRAM_OBJ  := $(patsubst %.cpp,$(OUT)/obj/%.o,$(PROGRAM_SRC))
PLATFORM_OBJ := $(patsubst %.cpp,$(OUT)/obj/%.o,$(PLATFORM_SRC))
# The test build's own keyboard, screen record and call record (made in
# Process.cpp's Dos()).
TEST_VARIANTS := platform/dos/Console.cpp platform/dos/CallRecord.cpp platform/dos/Process.cpp
TEST_OBJ     := $(patsubst %.cpp,$(OUT)/obj-test/%.o,$(TEST_VARIANTS))
TEST_PLATFORM_OBJ := $(filter-out $(patsubst %.cpp,$(OUT)/obj/%.o,$(TEST_VARIANTS)),$(PLATFORM_OBJ))
START_OBJ    := $(OUT)/obj/platform/dos/Start.o

.PHONY: all
all: $(OUT)/DISKHOP.COM $(OUT)/DHTEST.COM

# Every object depends on this file too: its flags must be those of all.
$(OUT)/obj/%.o: %.cpp platform/dos/Dos.mk
	@mkdir -p $(dir $@)
	@echo "  CXX (DOS)  $<"
	@$(CXX) $(DOSFLAGS) -c $< -o $@

$(OUT)/obj-test/%.o: %.cpp platform/dos/Dos.mk
	@mkdir -p $(dir $@)
	@echo "  CXX (DOS)  $<"
	@$(CXX) $(DOSFLAGS) -DDISKHOP_TEST_BUILD -c $< -o $@

$(START_OBJ): platform/dos/Start.S platform/dos/Dos.mk
	@mkdir -p $(dir $@)
	$(CXX) -m16 -c $< -o $@

$(OUT)/stampsum: platform/dos/StampChecksum.cpp
	@mkdir -p $(dir $@)
	$(HOSTCXX) -O2 -Wall -Wextra -o $@ $<

# The link fails with the script's ASSERT line when the program does not fit;
# each link says how much of the segment is left, the stack counted as used.
# DISKHOP.COM must keep the floor below free, so that the next change has
# room: with less, its build fails (and the file is removed) with one line
# that says so. The test build, larger by its records, has no floor.
FREE_FLOOR := 8192
define LINK
	@ld -m elf_i386 --no-warn-rwx-segments --gc-sections -T platform/dos/Link.ld -nostdlib -o $@.elf $(1)
	@objcopy -O binary -j .text $@.elf $@
	@$(OUT)/stampsum $@
	@top=$$(nm $@.elf | awk '/ __stack_top$$/ {print $$1}'); free=$$((0xFFF0 - 0x$$top)); \
	  printf '%s: %d bytes; segment used through 0x%04X with its stack, %d bytes free\n' \
	    $@ $$(stat -c %s $@) $$((0x$$top)) $$free; \
	  if [ -n "$(2)" ] && [ $$free -lt $(2) ]; then \
	    echo "$@: only $$free bytes free in its segment, below the $(2) it must keep free"; \
	    rm -f $@; exit 1; \
	  fi
endef

$(OUT)/DISKHOP.COM: $(START_OBJ) $(PROGRAM_OBJ) $(PLATFORM_OBJ) platform/dos/Link.ld $(OUT)/stampsum
	$(call LINK,$(START_OBJ) $(PROGRAM_OBJ) $(PLATFORM_OBJ),$(FREE_FLOOR))

$(OUT)/DHTEST.COM: $(START_OBJ) $(PROGRAM_OBJ) $(TEST_PLATFORM_OBJ) $(TEST_OBJ) platform/dos/Link.ld $(OUT)/stampsum
	$(call LINK,$(START_OBJ) $(PROGRAM_OBJ) $(TEST_PLATFORM_OBJ) $(TEST_OBJ))

-include $(shell find $(OUT) -name '*.d' 2>/dev/null)
