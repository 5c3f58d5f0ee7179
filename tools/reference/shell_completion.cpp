/*
 * Generates completion scripts for bash, zsh and fish from a command tree. CollectPlaces flattens
 * the tree into a list of places, each keyed by the words that reach it, and the generators write
 * that list out as lookup tables. Each script then works alike: it follows the words before the
 * cursor from the program's name to a place, skips the values of options on the way, and offers
 * what that place accepts. The tables and the code that reads them must agree on the keys, a path
 * or a path, a space and one more word.
 */
#include "reference/shell_completion.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "reference/command_tree.h"

namespace ovix::reference {
namespace {

// Holds the full description; the writers cut it down to its summary.
struct Word {
  std::string word;
  std::string description;
};

// One place on the command line, as reached by the words that chose it (an alias
// reaches a place of its own, like its command's).
struct Place {
  std::string path;  // "ovix pin change"
  std::vector<Word> commands;
  // Inherited options are included, so a script finds them at the place itself and need not look
  // at its parents.
  std::vector<const CLI::Option*> options;
  // One kind stands for all positionals of the place, as the scripts do not track which one the
  // cursor is at.
  ValueKind arguments = ValueKind::kNone;
};

void CollectPlaces(const CLI::App& command, const std::string& path, std::vector<Place>& places) {
  // Adds the command's own place first and then, depth first, those below it. With an alias p for
  // pin, both "ovix pin" and "ovix p" get a place, and so does everything below each of them.
  Place place{path, {}, ApplicableOptions(command), ValueKind::kNone};
  // std::max relies on the order of ValueKind's enumerators, kNone, kWord, kFile, kDirectory: a
  // word and a file together give kFile.
  for (const CLI::Option* positional : Positionals(command))
    place.arguments = std::max(place.arguments, ValueKindOf(*positional));
  // Kept apart from `place`, which is moved into the list before the recursion starts.
  std::vector<std::pair<std::string, const CLI::App*>> below;
  for (const CLI::App* sub : VisibleCommands(command)) {
    std::vector<std::string> names{sub->get_name()};
    names.insert(names.end(), sub->get_aliases().begin(), sub->get_aliases().end());
    for (const std::string& name : names) {
      place.commands.push_back({name, sub->get_description()});
      below.emplace_back(name, sub);
    }
  }
  places.push_back(std::move(place));
  for (const auto& [name, sub] : below) CollectPlaces(*sub, path + " " + name, places);
}

std::vector<Place> Places(const CLI::App& app, const std::string& program) {
  std::vector<Place> places;
  CollectPlaces(app, program, places);
  return places;
}

// These words are the patterns that the case statements of the bash and zsh scripts match, so a
// change here needs the same change there. The return after the switch covers a value outside the
// enumerators.
const char* KindWord(ValueKind kind) {
  switch (kind) {
    case ValueKind::kNone:
      return "";
    case ValueKind::kWord:
      return "word";
    case ValueKind::kFile:
      return "file";
    case ValueKind::kDirectory:
      return "directory";
  }
  return "";
}

// A word for bash or zsh, in single quotes.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside these quotes, so a quote closes the string, adds an escaped one
  // and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A word for fish, whose single quotes take \' and \\.
std::string FishQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // The backslash needs escaping as well, or one before the closing quote would escape that
    // quote.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// Turns "ovix-sim" into "_ovix_sim". Fish's variable names are built from this too, and they may
// not hold a hyphen.
std::string FunctionName(const std::string& program) {
  std::string name = "_" + program;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// The scripts split the result at spaces again.
std::string JoinWords(const std::vector<Word>& words) {
  std::string joined;
  for (const Word& word : words) joined += (joined.empty() ? "" : " ") + word.word;
  return joined;
}

std::string JoinNames(const std::vector<const CLI::Option*>& options) {
  std::string joined;
  for (const CLI::Option* option : options) {
    for (const std::string& name : OptionNames(*option)) joined += (joined.empty() ? "" : " ") + name;
  }
  return joined;
}

// The tables both bash and zsh read: per place its command words, its options, and what
// each option's value and the arguments are.
void ShellTables(std::ostream& script, const std::vector<Place>& places, bool with_descriptions) {
  // Writes one associative array, local to the completion function; `row` may add no entry, one or
  // several for a place.
  const auto table = [&](const char* name, const auto& row) {
    script << "  local -A " << name << "=(\n";
    for (const Place& place : places) row(place);
    script << "  )\n";
  };
  const auto entry = [&script](const std::string& key, const std::string& value) {
    script << "    [" << ShellQuote(key) << "]=" << ShellQuote(value) << "\n";
  };
  table("commands", [&](const Place& place) { entry(place.path, JoinWords(place.commands)); });
  table("options", [&](const Place& place) { entry(place.path, JoinNames(place.options)); });
  // Keys look like "ovix pin --name". Options that take a plain word are listed too, because the
  // scripts must know to skip that word; flags have no entry.
  table("values", [&](const Place& place) {
    for (const CLI::Option* option : place.options) {
      if (ValueKindOf(*option) == ValueKind::kNone) continue;
      for (const std::string& name : OptionNames(*option))
        entry(place.path + " " + name, KindWord(ValueKindOf(*option)));
    }
  });
  table("arguments", [&](const Place& place) {
    if (place.arguments != ValueKind::kNone) entry(place.path, KindWord(place.arguments));
  });
  // The bash script offers bare words and has no use for descriptions.
  if (!with_descriptions) return;
  table("descriptions", [&](const Place& place) {
    for (const Word& word : place.commands) entry(place.path + " " + word.word, Summary(word.description));
    for (const CLI::Option* option : place.options) {
      for (const std::string& name : OptionNames(*option))
        entry(place.path + " " + name, Summary(option->get_description()));
    }
  });
}

}  // namespace

std::string BashCompletion(const CLI::App& app, const std::string& program) {
  const std::string function = FunctionName(program);
  std::ostringstream script;
  script << "# bash completion for " << program << ", made by `" << program << " completion bash` from its commands\n"
         << function << "() {\n";
  ShellTables(script, Places(app, program), false);
  // The loop leaves `kind` set only when the word right before the cursor is an option that takes
  // a value, and then that value is completed. For an earlier option it clears `kind` and steps
  // over the value, so a value spelled like a command does not change the path. The "-" that ends
  // the lookups gives an empty string for a missing key, even under `set -u`.
  script << "  local cur=${COMP_WORDS[COMP_CWORD]} path=" << ShellQuote(program) << R"( kind= word i
  COMPREPLY=()
  # Follow the words before the cursor through the commands, past options' values.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    kind=${values["$path $word"]-}
    if [[ -n $kind ]]; then
      ((i + 1 == COMP_CWORD)) && break
      kind=
      ((i++))
    elif [[ " ${commands[$path]-} " == *" $word "* ]]; then
      path+=" $word"
    fi
  done
  case $kind in
    file) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    directory) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")); return ;;
    word) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${options[$path]-}" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -W "${commands[$path]-}" -- "$cur"))
  case ${arguments[$path]-} in
    file) compopt -o filenames 2>/dev/null; COMPREPLY+=($(compgen -f -- "$cur")) ;;
    directory) compopt -o filenames 2>/dev/null; COMPREPLY+=($(compgen -d -- "$cur")) ;;
  esac
}
complete -F )"
         << function << " " << program << "\n";
  return script.str();
}

std::string ZshCompletion(const CLI::App& app, const std::string& program) {
  const std::string function = FunctionName(program);
  std::ostringstream script;
  // #compdef has to be the first line, as compinit reads it there. The script ends by calling the
  // function it defines, so that the first completion, which loads the file, already gives an
  // answer.
  script << "#compdef " << program << "\n"
         << "# zsh completion for " << program << ", made by `" << program << " completion zsh` from its commands\n"
         << function << "() {\n";
  // The walk after the tables starts at word 2, as zsh counts from 1 and word 1 is the program.
  ShellTables(script, Places(app, program), true);
  // $path is zsh's own $PATH.
  script << "  local command_path=" << ShellQuote(program) << R"( kind= word i
  local -a below candidates
  # Follow the words before the cursor through the commands, past options' values.
  for ((i = 2; i < CURRENT; i++)); do
    word=${words[i]}
    kind=${values[$command_path $word]-}
    below=(${=commands[$command_path]-})
    if [[ -n $kind ]]; then
      ((i + 1 == CURRENT)) && break
      kind=
      ((i++))
    elif ((${below[(Ie)$word]})); then
      command_path+=" $word"
    fi
  done
  case $kind in
    file) _files; return ;;
    directory) _files -/; return ;;
    word) _message 'a value'; return ;;
  esac
  if [[ $PREFIX == -* ]]; then
    for word in ${=options[$command_path]-}; do candidates+=("$word:${descriptions[$command_path $word]-}"); done
    _describe -t options option candidates
    return
  fi
  for word in ${=commands[$command_path]-}; do candidates+=("$word:${descriptions[$command_path $word]-}"); done
  _describe -t commands command candidates
  case ${arguments[$command_path]-} in
    file) _files ;;
    directory) _files -/ ;;
  esac
}
)" << function
         << " \"$@\"\n";
  return script.str();
}

std::string FishCompletion(const CLI::App& app, const std::string& program) {
  // A second underscore in front: "ovix" gives "__ovix", the prefix of the helper function and of
  // both global lists.
  const std::string function = "_" + FunctionName(program);
  const std::vector<Place> places = Places(app, program);
  std::ostringstream script;
  script << "# fish completion for " << program << ", made by `" << program << " completion fish` from its commands\n";
  // The lists are global because the helper function reads them each time fish evaluates a
  // condition, long after the script was loaded. This one holds full paths, so the helper can test
  // whether the path plus the next word is a command.
  script << "set -g " << function << "_commands";
  for (const Place& place : places) script << " " << FishQuote(place.path);
  script << "\nset -g " << function << "_value_options";
  for (const Place& place : places) {
    for (const CLI::Option* option : place.options) {
      if (ValueKindOf(*option) == ValueKind::kNone) continue;
      for (const std::string& name : OptionNames(*option)) script << " " << FishQuote(place.path + " " + name);
    }
  }
  // Follows the words before the cursor through the commands, past options' values.
  script << "\nfunction " << function << "_at\n"
         << "    set -l words (commandline -opc)\n"
         << "    set -e words[1]\n"
         << "    set -l path " << FishQuote(program) << "\n"
         << "    set -l skip 0\n"
         << "    for word in $words\n"
         << "        if test $skip = 1\n"
         << "            set skip 0\n"
         << "        else if contains -- \"$path $word\" $" << function << "_value_options\n"
         << "            set skip 1\n"
         << "        else if contains -- \"$path $word\" $" << function << "_commands\n"
         << "            set path \"$path $word\"\n"
         << "        end\n"
         << "    end\n"
         << "    test \"$path\" = \"$argv[1]\"\n"
         << "end\n"
         << "complete -c " << program << " -f\n";
  // File names were switched off for the whole program by the `-f` line above; the entries below
  // bring them back where a place takes them.
  for (const Place& place : places) {
    // Quoted twice, once for the path as the helper's argument and once for the whole condition:
    // -n '__ovix_at \'ovix pin\''.
    const std::string at = "-n " + FishQuote(function + "_at " + FishQuote(place.path));
    for (const Word& word : place.commands) {
      script << "complete -c " << program << " " << at << " -a " << FishQuote(word.word) << " -d "
             << FishQuote(Summary(word.description)) << "\n";
    }
    for (const CLI::Option* option : place.options) {
      script << "complete -c " << program << " " << at;
      // Fish wants names without dashes after -s and -l, so OptionNames, which adds them, is not
      // used here.
      for (const std::string& name : option->get_snames()) script << " -s " << FishQuote(name);
      for (const std::string& name : option->get_lnames()) script << " -l " << FishQuote(name);
      // -x demands a value and offers no files, -r -F demands one and offers files. A directory
      // uses -x with its own list, so that plain files stay out.
      switch (ValueKindOf(*option)) {
        case ValueKind::kNone:
          break;
        case ValueKind::kWord:
          script << " -x";
          break;
        case ValueKind::kFile:
          script << " -r -F";
          break;
        case ValueKind::kDirectory:
          script << " -x -a '(__fish_complete_directories)'";
          break;
      }
      script << " -d " << FishQuote(Summary(option->get_description())) << "\n";
    }
    // Arguments that are plain words get no entry, as there is nothing to offer for them.
    if (place.arguments == ValueKind::kFile) script << "complete -c " << program << " " << at << " -F\n";
    if (place.arguments == ValueKind::kDirectory) {
      script << "complete -c " << program << " " << at << " -a '(__fish_complete_directories)'\n";
    }
  }
  return script.str();
}

}  // namespace ovix::reference
