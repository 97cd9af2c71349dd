#!/bin/sh
# tools/check-layers on small trees made here: a tree that keeps to the
# layers passes, and each way round them is refused, naming the file, the
# line and why.
#   tests/tools/check_layers_test.sh CHECK-LAYERS
check=${1:?usage: check_layers_test.sh CHECK-LAYERS}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velko-layers-XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
status=0

# A tree of the layers' folders, each file including only what it may.
clean() {
  rm -rf "$scratch/tree"
  for d in text platform records league/internal game bench soak fuzz tests/support tests/league; do
    mkdir -p "$scratch/tree/$d"
  done
  printf '#pragma once\n' >"$scratch/tree/text/text.h"
  printf '#pragma once\n#include <string>\n' >"$scratch/tree/platform/files.h"
  printf '#include "records/data.h"\n#include "platform/files.h"\n' >"$scratch/tree/records/data.cpp"
  printf '#pragma once\n' >"$scratch/tree/records/data.h"
  printf '#pragma once\n' >"$scratch/tree/league/internal/fields.h"
  printf '#include "league/internal/fields.h"\n#include "records/data.h"\n' >"$scratch/tree/league/league.cpp"
  printf '#include "league/internal/fields.h"\n' >"$scratch/tree/tests/league/fields_test.cpp"
  printf '#include "game/game.h"\n#include "league/internal/fields.h"\n' >"$scratch/tree/bench/bench_game.cpp"
  printf '#pragma once\n#include "records/data.h"\n' >"$scratch/tree/game/game.h"
}

# Runs the check on the tree; the case passes when the outcome is the one
# expected and, for a refusal, standard error says what was expected.
expect() {
  name=$1 want=$2 says=$3
  errors=$("$check" "$scratch/tree" 2>&1 >/dev/null)
  got=$?
  if [ "$want" = pass ] && [ $got -ne 0 ]; then
    echo "FAIL $name: refused a tree that keeps to the layers: $errors"
    status=1
  elif [ "$want" = refuse ] && [ $got -eq 0 ]; then
    echo "FAIL $name: passed"
    status=1
  elif [ "$want" = refuse ] && ! printf '%s\n' "$errors" | grep -qF "$says"; then
    echo "FAIL $name: says \"$errors\", not \"$says\""
    status=1
  else
    echo "ok   $name"
  fi
}

clean
expect "a tree that keeps to the layers" pass ""

clean
printf '#include "game/game.h"\n' >>"$scratch/tree/records/data.cpp"
expect "an include of a layer above" refuse "records/data.cpp:3: includes game/game.h, a layer above records"

clean
printf '#include <game/game.h>\n' >>"$scratch/tree/records/data.cpp"
expect "the project's header in angle brackets" refuse \
  "records/data.cpp:3: includes <game/game.h> with angle brackets; the project's headers are included with quotes"

clean
printf '#include "records/../game/game.h"\n' >>"$scratch/tree/records/data.cpp"
expect "a path with .." refuse "records/data.cpp:3: includes records/../game/game.h, a path with . or .."

clean
mkdir -p "$scratch/tree/newroom"
printf '#include "text/text.h"\n' >"$scratch/tree/newroom/thing.cpp"
expect "a folder without a rule" refuse "newroom/thing.cpp: is in no folder with a rule"

clean
printf '#include "league/internal/fields.h"\n' >>"$scratch/tree/game/game.h"
expect "another layer's internal header" refuse "game/game.h:3: includes league/internal/fields.h, which is internal to league/"

clean
printf '#include "tests/league/helpers.h"\n' >"$scratch/tree/soak/soak.cpp"
expect "soak reaching into a layer's tests" refuse "soak/soak.cpp:1: includes tests/league/helpers.h, a layer above soak"

exit $status
