#!/bin/bash
# How often a hand edit or a run's registration is lost in 1,000 rounds of ten runs at once
# while the file is edited by hand (125 rounds of each of the eight cases of the test).
exec env MEASURE=1 bash "$(dirname "$0")/../tests/e2e/hand_edit_test.sh" "$1" "${ROUNDS:-125}"
