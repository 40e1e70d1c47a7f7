#!/usr/bin/env bash
# Checks the ISA hygiene of a library of dispatched kernels (a static archive):
#  1. every function of the baseline objects (all but *_avx2 / *_avx512), and every
#     *_Default and *_Dispatch function wherever it is, holds no VEX or EVEX instruction
#     (no ymm or zmm register, no fused multiply-add, no v-prefixed SSE form);
#  2. no AVX-512 instruction (zmm or mask registers) outside the _AVX512 functions of *_avx512
#     objects: other AVX-512-level builds are the 8-lane code, so a level-9 choice needs no more
#     than AVX2 and FMA unless its dispatcher has checked the processor for more;
#  3. the 8-lane objects define no weak or unique global symbol (inline or template code that
#     the linker might merge with, and hand to, the baseline build) and no global functions
#     other than their own _AVX2 / _AVX512 variants.
set -euo pipefail
archive=${1:?usage: check_isa.sh libmlibrary_vector.a}
[[ -f "$archive" ]] || { echo "check_isa: no archive $archive" >&2; exit 2; }

failed=0

# objdump prints "In archive ...", then per member "name.o:     file format ...", then
# "<symbol>:" headers followed by instructions. The listing of a sanitized library runs to a
# hundred megabytes, so it streams through awk, which ends with the number of objects.
report=$(objdump -d --no-show-raw-insn -C "$archive" | awk '
    /file format/ { object = $1; sub(/:$/, "", object); objects++; next }
    /^[0-9a-f]+ <.*>:$/ {
        symbol = $0; sub(/^[0-9a-f]+ </, "", symbol); sub(/>:$/, "", symbol); next
    }
    /^ *[0-9a-f]+:\t/ {
        line = $0; sub(/^ *[0-9a-f]+:\t/, "", line)
        wide = (object ~ /_avx512\.cpp\.o$/ && symbol ~ /_AVX512\(/)
        if (line ~ /%zmm|%k[0-7]/ && !wide) {
            printf "%s: %s: %s (AVX-512)\n", object, symbol, line
            next
        }
        variant8 = (object ~ /_avx2\.cpp\.o$|_avx512\.cpp\.o$/)
        checked = !variant8 || symbol ~ /_Default\(|_Dispatch\(/
        if (!checked) next
        mnemonic = line; sub(/[ \t].*$/, "", mnemonic)
        if (line ~ /%[yz]mm/ || mnemonic ~ /^v/ || mnemonic ~ /fmadd|fmsub|fnmadd|fnmsub/)
            printf "%s: %s: %s\n", object, symbol, line
    }
    END { print "objects " objects + 0 }')
objects=${report##*objects }
report=${report%objects *}
if [[ -n "${report%$'\n'}" ]]; then
    echo "check_isa: AVX instructions in baseline code, or AVX-512 instructions outside 16-lane builds:" >&2
    head -n 40 <<<"$report" >&2
    failed=1
fi
echo "check_isa: $objects objects disassembled"

# Global symbols of the 8-lane objects.
symbols=$(nm -C --defined-only "$archive" | awk '
    /^.*\.o:$/ { object = $1; sub(/:$/, "", object); next }
    NF >= 3 && object ~ /_avx2\.cpp\.o$|_avx512\.cpp\.o$/ {
        type = $2; name = $0; sub(/^[0-9a-f]+ . /, "", name)
        if (name ~ /^DW\.ref\./) next  # the exception personality pointer, data only
        if (type ~ /^[WVu]$/ || (type ~ /^[TDBR]$/ && name !~ /_AVX2\(|_AVX512\(/))
            printf "%s: %s %s\n", object, type, name
    }')
if [[ -n "$symbols" ]]; then
    echo "check_isa: shared or stray global symbols in 8-lane objects:" >&2
    head -n 40 <<<"$symbols" >&2
    failed=1
fi

if ((failed)); then exit 1; fi
echo "check_isa: ok"
