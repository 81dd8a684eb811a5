# What both removable-drive batches do on the host, in the work directory:
# . "$here/removable_host.sh"

# The two media, 2 MiB as the scsi_debug disk: the source with REPORT.TXT,
# an empty target.
make_media() {
    head -c 200000 /dev/urandom > REPORT.TXT
    for medium in source target; do
        rm -f $medium.img && mkfs.fat -C $medium.img 2048 >/dev/null || exit 1
    done
    mcopy -i source.img REPORT.TXT :: || exit 1
}

# The copy on the medium as the guest saved it (after.img) is the source's.
copy_is_whole() { mtype -i after.img ::REPORT.TXT > copied && cmp copied REPORT.TXT; }
