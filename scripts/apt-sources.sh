# SPDX-License-Identifier: MIT
# Sourced: apt_sources prints the binary archives that this machine's apt uses, one line each:
# "URI SUITE COMPONENT...", from the one-line lists and from the deb822 .sources files alike.

apt_sources() {
    local dir=/etc/apt
    local lists=() sources=()
    [[ -f $dir/sources.list ]] && lists+=("$dir/sources.list")
    for file in "$dir"/sources.list.d/*.list; do [[ -f $file ]] && lists+=("$file"); done
    for file in "$dir"/sources.list.d/*.sources; do [[ -f $file ]] && sources+=("$file"); done
    if [[ ${#lists[@]} -gt 0 ]]; then
        # deb [options] URI SUITE COMPONENT...
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "${lists[@]}" | awk '$1 == "deb" {
            line = $2; for (i = 3; i <= NF; i++) line = line " " $i; print line }'
    fi
    if [[ ${#sources[@]} -gt 0 ]]; then
        # Stanzas of "Field: value" lines, parted by blank lines; one line per URI and suite.
        local file
        for file in "${sources[@]}"; do
            awk '
                function flush(   u, s, nu, ns, uris, suites) {
                    if (types ~ /(^| )deb( |$)/ && enabled != "no") {
                        nu = split(f["uris"], uris, " "); ns = split(f["suites"], suites, " ")
                        for (u = 1; u <= nu; u++)
                            for (s = 1; s <= ns; s++)
                                print uris[u], suites[s], f["components"]
                    }
                    delete f; types = ""; enabled = ""
                }
                /^#/ { next }
                /^[ \t]*$/ { flush(); next }
                /^[A-Za-z-]+:/ {
                    key = tolower(substr($0, 1, index($0, ":") - 1))
                    value = substr($0, index($0, ":") + 1)
                    gsub(/^[ \t]+|[ \t]+$/, "", value)
                    f[key] = value
                    if (key == "types") types = value
                    if (key == "enabled") enabled = tolower(value)
                }
                END { flush() }' "$file"
        done
    fi
}
