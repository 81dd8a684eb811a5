# Reading FAT images back on the host after the kernel halted (mtools):
# . "$RIG_LIB/fatimage.sh"
export MTOOLS_SKIP_CHECK=1
# Every file's line of mdir -a in the root: name, extension, size, date,
# time, long name.
fat_entries() { mdir -a -i "$1" :: | grep -v '^ Volume\|^Directory\|files *[0-9 ]* bytes$\|bytes free$\|^$\|^No files'; }
# The mdir -a line of one file (its 8.3 name, e.g. REPORT.TXT).
fat_entry() {
    base=${2%%.*} extension=${2#*.}
    fat_entries "$1" | grep -i "^$base  *$extension "
}
# The attribute letters mattrib shows for one file ("A  HR").
fat_attributes() { mattrib -i "$1" "::$2" | sed 's/ *::.*//'; }
fat_bytes() { mtype -i "$1" "::$2"; }
# FILE on IMAGE_A and IMAGE_B alike: bytes, attributes, size, date and time.
fat_same_file() {
    [ "$(fat_attributes "$1" "$3")" = "$(fat_attributes "$2" "$3")" ] || { echo "$3: attributes differ"; return 1; }
    [ -n "$(fat_entry "$1" "$3")" ] && [ "$(fat_entry "$1" "$3")" = "$(fat_entry "$2" "$3")" ] ||
        { echo "$3: entries differ: $(fat_entry "$1" "$3") / $(fat_entry "$2" "$3")"; return 1; }
    fat_bytes "$1" "$3" > "$1.$3.bytes" && fat_bytes "$2" "$3" | cmp - "$1.$3.bytes"
}
