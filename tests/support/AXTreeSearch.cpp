#include "support/AXTreeSearch.h"

namespace voxlet::test {

namespace {

// A live node's children are live nodes.
template <typename Matches>
std::shared_ptr<LiveAXNode> findFrom(const std::shared_ptr<AXTreeNode>& node,
                                     const Matches& matches, int depth, int maxDepth) {
    if (matches(node->loadAttributes()))
        return std::static_pointer_cast<LiveAXNode>(node);
    if (depth > maxDepth)
        return nullptr;
    for (const auto& child : node->children())
        if (auto found = findFrom(child, matches, depth + 1, maxDepth))
            return found;
    return nullptr;
}

} // namespace

std::shared_ptr<LiveAXNode> findByTitle(const std::shared_ptr<LiveAXNode>& root,
                                        const QString& title) {
    return findFrom(
        root, [&title](const AXAttributes& node) { return node.title == title; }, 0, 14);
}

std::shared_ptr<LiveAXNode> findByRole(const std::shared_ptr<LiveAXNode>& root,
                                       const QString& role) {
    return findFrom(
        root, [&role](const AXAttributes& node) { return node.role == role; }, 0, 12);
}

} // namespace voxlet::test
