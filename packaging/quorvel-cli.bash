# Bash completion of quorvel-cli and quorvel-mpi: their options, and the
# values of those that take a word from a fixed set, a number of threads or
# a file. Installed under both names, since bash-completion loads a file by
# the name of the command.

_quorvel() {
  local Program=${COMP_WORDS[0]##*/}
  local Current=${COMP_WORDS[COMP_CWORD]} Previous= Option= Prefix=
  ((COMP_CWORD > 0)) && Previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # "--format=pa" arrives as "--format" "=" "pa" where = breaks words, and
  # whole where it does not.
  if [[ $Current == = && $Previous == --* ]]; then
    Option=$Previous Current=
  elif [[ $Previous == = ]] && ((COMP_CWORD > 1)); then
    Option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $Current == --*=* ]]; then
    Option=${Current%%=*} Prefix=$Option= Current=${Current#*=}
  else
    Option=$Previous
  fi

  # After "--" every word is NUMBER.
  local Index
  for ((Index = 1; Index < COMP_CWORD; ++Index)); do
    [[ ${COMP_WORDS[Index]} == -- ]] && return 0
  done

  local Values=
  case $Option in
    --format) Values="list parts" ;;
    --order) Values="largest-first largest-last smallest-first" ;;
    --parts) Values="odd" ;;
    --target) Values="whole unit" ;;
    --jobs)
      local Cores
      Cores=$(nproc 2>/dev/null) || Cores=1
      Values=$(seq 1 "$Cores")
      ;;
    --output)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$Current")
      [[ - == "$Current"* ]] && COMPREPLY+=(-)
      return 0
      ;;
    # A number, a range FROM-TO, a size or a fraction: nothing to offer.
    --limit | --sequence | --memory | --ranks-per-class) return 0 ;;
  esac
  if [[ -n $Values || -n $Prefix ]]; then
    local Value
    for Value in $(compgen -W "$Values" -- "$Current"); do
      COMPREPLY+=("$Prefix$Value")
    done
    return 0
  fi

  [[ -z $Current || $Current == -* ]] || return 0
  local Common="--target --parts --coprime --jobs -h --help --version"
  local Single="--all --limit --format --exhaustive --"
  local Sequence="--sequence --strict --memory --output --order"
  local Offered
  if [[ $Program == quorvel-mpi ]]; then
    Offered="$Common $Sequence --ranks-per-class"
  else
    # Once one mode's own option is given, only that mode's options fit.
    Offered="$Common $Single $Sequence"
    for ((Index = 1; Index < COMP_CWORD; ++Index)); do
      case ${COMP_WORDS[Index]%%=*} in
        --sequence | --strict | --memory | --output | --order) Offered="$Common $Sequence" ;;
        --all | --limit | --format | --exhaustive) Offered="$Common $Single" ;;
      esac
    done
  fi
  # An option given twice is refused, so one given is not offered again.
  local Given=" "
  for ((Index = 1; Index < COMP_CWORD; ++Index)); do
    Given+="${COMP_WORDS[Index]%%=*} "
  done
  local Word
  for Word in $(compgen -W "$Offered" -- "$Current"); do
    [[ $Given == *" $Word "* ]] || COMPREPLY+=("$Word")
  done
}

complete -F _quorvel quorvel-cli quorvel-mpi
