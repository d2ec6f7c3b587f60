// The CR2 brace tree: node, reader, printer and searches.
#include "KSN_CR2Tree.h"

#include "KSN_TextFiles.h"
#include "OS.h"
#include "QORString.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Command of the node that a "{" creates before its first entry is known. The first entry line
// takes the node over by renaming it; a "}" that arrives first removes it. This way the reader
// always has a current node inside an open block.
constexpr const char* kPlaceholder = "<AVAILABLE>";

// "hip:1" gives "hip", and a text without a colon comes back whole. The result is a view into the
// caller's text and is valid only as long as that text is.
std::string_view CutAtColon(std::string_view text)
{
    const size_t colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(0, colon);
}

bool IsPlaceholder(const TQORCR2TreeNode* node)
{
    return std::string_view(node->GetCommand()) == kPlaceholder;
}

// A null command or parameter skips its test, so two nulls match any node.
bool Matches(TQORCR2TreeNode* node, const char* command, const char* parameter, bool ignoreSuffix)
{
    if (command && QORstrcmpi(node->GetCommand(), command) != 0) return false;
    if (parameter && !CR2_ParametersEqual(node->GetParameter(), parameter, ignoreSuffix)) return false;
    return true;
}

// Command word and trimmed rest of a line, kept whole.
void SplitLine(const std::string& line, std::string& command, std::string& parameter)
{
    // Either output can be as long as the whole line, so both get room for that plus a terminator.
    // The resize calls below then cut each one back to the text that was written.
    command.assign(line.size() + 1, '\0');
    parameter.assign(line.size() + 1, '\0');
    GetCommandAndParameter(line.c_str(), command.data(), parameter.data());
    command.resize(std::char_traits<char>::length(command.c_str()));
    parameter.resize(std::char_traits<char>::length(parameter.c_str()));
}

// Throwing is enough to clean up: the reader holds the file and the partial tree in unique_ptrs,
// which close and free them as the exception leaves.
[[noreturn]] void Fail(const char* path, long line, const char* fault)
{
    throw TKSN_CR2Error(QORFormat("Cannot read \"%s\", line %ld: %s", path, line, fault));
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Node
// ---------------------------------------------------------------------------

TQORCR2TreeNode::TQORCR2TreeNode(const char* command, const char* parameter)
    : command(command ? command : ""), parameter(parameter ? parameter : "")
{
}

// Braces stand at depth tabs and entries one tab deeper, so an entry's own block, printed at depth
// + 1, lines up with the entry. Each nested block costs one level of recursion.
bool TQORCR2TreeNode::PrintTree(FILE* file, TQORCR2TreeNode* first, int depth)
{
    const std::string indent(size_t(depth > 0 ? depth : 0), '\t');
    bool ok = true;
    // The write stands left of "&& ok", so later pieces are still attempted after a failure while
    // the result stays false.
    auto put = [&](const std::string& text) { ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() && ok; };
    put(indent + "{\n");
    for (TQORCR2TreeNode* node = first; node; node = node->GetNext()) {
        // The blank is written even when the parameter is empty, so such an entry ends in a blank.
        put(indent + '\t' + node->command + ' ' + node->parameter + '\n');
        // The child test covers nodes that were given children by code and never had braced set;
        // the flag covers blocks without entries.
        if (node->braced || node->GetChild()) ok = PrintTree(file, node->GetChild(), depth + 1) && ok;
    }
    put(indent + "}\n");
    return ok;
}

// Looks at direct children only, not deeper. Calling FindNext on the result with the same
// arguments visits the remaining matches in order.
TQORCR2TreeNode* TQORCR2TreeNode::Find(const char* command, const char* parameter, bool ignoreSuffix)
{
    for (TQORCR2TreeNode* node = GetChild(); node; node = node->GetNext())
        if (Matches(node, command, parameter, ignoreSuffix)) return node;
    return nullptr;
}

TQORCR2TreeNode* TQORCR2TreeNode::FindNext(const char* command, const char* parameter, bool ignoreSuffix)
{
    for (TQORCR2TreeNode* node = GetNext(); node; node = node->GetNext())
        if (Matches(node, command, parameter, ignoreSuffix)) return node;
    return nullptr;
}

// The new node belongs to the tree; the returned pointer is for filling it in, not for deleting
// it.
TQORCR2TreeNode* TQORCR2TreeNode::InsertFirstChild(const char* command, const char* parameter)
{
    auto* node = new TQORCR2TreeNode(command, parameter);
    if (TQORCR2TreeNode* first = GetChild())
        first->LinkPrev(node);
    else
        LinkChild(node);
    return node;
}

TQORCR2TreeNode* TQORCR2TreeNode::AppendChild(const char* command, const char* parameter)
{
    auto* node = new TQORCR2TreeNode(command, parameter);
    LinkChild(node);
    return node;
}

bool CR2_ParametersEqual(const char* a, const char* b, bool ignoreSuffix)
{
    std::string_view left = a ? a : "";
    std::string_view right = b ? b : "";
    if (ignoreSuffix) {
        left = CutAtColon(left);
        right = CutAtColon(right);
    }
    // Compared after the cut, so the suffix does not count towards the length. Equal sizes also
    // let one index serve both texts in the loop.
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i)
        if (QOR_tolower(left[i]) != QOR_tolower(right[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Reader
// ---------------------------------------------------------------------------

void CR2_RewindToFirstLine(FILE* file)
{
    std::rewind(file);
    // A byte-order mark would hide the first line's brace and leave the
    // file's last brace unmatched.
    KSN_SkipByteOrderMark(file);
}

bool CR2_ReadLine(FILE* file, std::string& line)
{
    line.clear();
    int c = std::fgetc(file);
    if (c == EOF) return false;
    for (; c != EOF; c = std::fgetc(file)) {
        if (c == '\n' || c == '\r') {
            // Only the opposite character completes a pair. In "a\n\nb" the second LF is pushed
            // back and read as an empty line of its own, which keeps line numbers right; in
            // "a\r\nb" the LF is swallowed.
            const int other = c == '\n' ? '\r' : '\n';
            const int following = std::fgetc(file);
            if (following != other && following != EOF) std::ungetc(following, file);
            return true;
        }
        if (c != 0) line += char(c);
    }
    // Reached by a last line without a line end. It still counts as a line, and the next call
    // answers false.
    return true;
}

TQORCR2TreeNode* ImportCR2TreeOrThrow(const char* path, bool noMerge)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(TOS::OpenPlainFile(path, "rb"), std::fclose);
    if (!file) return nullptr;
    CR2_RewindToFirstLine(file.get());

    // Owns every node linked so far, while current merely points into the tree.
    std::unique_ptr<TQORCR2TreeNode> root;
    TQORCR2TreeNode* current = nullptr;
    int depth = 0;   // blocks open; 0 before the first "{" and after the outermost "}"
    long lineNumber = 0;
    std::string line, command, parameter;

    while (CR2_ReadLine(file.get(), line)) {
        // Counted before blank lines are skipped, so an error names the line as a text editor
        // shows it.
        ++lineNumber;
        if (line.empty()) continue;
        SplitLine(line, command, parameter);
        if (command.empty()) continue;

        // Only the first character decides, here and for "}" below.
        if (command[0] == '{') {
            if (!root) {
                root = std::make_unique<TQORCR2TreeNode>("", "");
                current = root.get();
            } else if (depth == 0) {
                // The root exists but no block is open, so this would be a second outermost block.
                Fail(path, lineNumber, "Error parsing the file (CurrentNode == NULL) (1)");
            }
            // Tested before the block opens: with 2000 blocks open, the next "{" fails.
            if (depth >= KSN_CR2_MAX_DEPTH)
                Fail(path, lineNumber, QORFormat("blocks nested deeper than %d levels", KSN_CR2_MAX_DEPTH).c_str());
            // Marks the entry that owns the block. In a continued section this is the earlier
            // node, and the new entries follow the children it already has.
            current->braced = true;
            current = current->AppendChild(kPlaceholder, "");
            ++depth;
            continue;
        }
        if (command[0] == '}') {
            if (depth == 0) Fail(path, lineNumber, "Error parsing the file (CurrentNode == NULL) (2)");
            // Must be read before the placeholder is deleted. Stepping up to the parent makes the
            // next entry a sibling of the one whose block just closed.
            TQORCR2TreeNode* parent = current->GetParent();
            if (std::string_view(current->GetCommand()) == kPlaceholder) {
                // An empty block: the parent keeps its braced flag, so "{" "}" is written back.
                current->Unlink();
                delete current;
            }
            current = parent;
            --depth;
            continue;
        }
        // Entries before the first "{" and after the outermost "}" belong to no block.
        if (depth == 0) continue;

        // Only a top-level section continues an earlier one: jumping from inside a
        // block to a top-level node would leave the brace count and the node apart.
        if (!noMerge && depth == 1 &&
            (QORstrcmpi(command.c_str(), "actor") == 0 || QORstrcmpi(command.c_str(), "prop") == 0)) {
            // The suffix is ignored, so "actor hip:2" finds an earlier "actor hip:1". No node is
            // made for the repeated line, and the earlier node keeps its own parameter.
            TQORCR2TreeNode* earlier = root->Find(command.c_str(), parameter.c_str(), true);
            if (earlier && earlier != current) {
                if (IsPlaceholder(current)) {
                    current->Unlink();
                    delete current;
                }
                current = earlier;
                continue;
            }
        }
        // First entry of a block: the waiting node takes its texts. Later entries are linked
        // behind the current one instead.
        if (IsPlaceholder(current)) {
            current->SetCommand(command.c_str());
            current->SetParameter(parameter.c_str());
            continue;
        }
        auto* node = new TQORCR2TreeNode(command.c_str(), parameter.c_str());
        current->LinkNext(node);
        current = node;
    }
    if (depth > 0) Fail(path, lineNumber, "the file ends inside a block (a \"{\" without its \"}\")");
    // Ownership passes to the caller. Without any "{" no root was made, and this gives null.
    return root.release();
}

// A file that cannot be opened gives null without a warning, since nothing is thrown for it.
// Exceptions of other types, such as a failed allocation, pass through to the caller.
TQORCR2TreeNode* ImportCR2Tree(const char* path, bool noMerge)
{
    try {
        return ImportCR2TreeOrThrow(path, noMerge);
    } catch (const TKSN_CR2Error& error) {
        OS.WarningMessage("%s", error.what());
        return nullptr;
    }
}
