#!/bin/bash
# The interface's folders are layers, lowest first; a file may include from
# its own folder and the folders before it, never from one after it. Prints
# each include that runs back up and fails if there is one.
set -u
ui=$1
layers=(foundation bridge masks preview window launcher)
rank() { local i; for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
bad=0
for own in "${layers[@]}"; do
    own_rank=$(rank "$own")
    for file in "$ui/$own"/*.h "$ui/$own"/*.cpp; do
        [ -e "$file" ] || continue
        while IFS= read -r target; do
            target_rank=$(rank "$target")
            if [ "$target_rank" -lt 0 ] || [ "$target_rank" -gt "$own_rank" ]; then
                echo "${file#$ui/} includes from $target/"
                bad=1
            fi
        done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)/.*|\1|p' "$file")
    done
done
[ "$bad" -eq 0 ] && echo "every include runs down the layers: ${layers[*]}"
exit "$bad"
