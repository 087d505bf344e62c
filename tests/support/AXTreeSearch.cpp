#include "support/AXTreeSearch.h"

namespace voxlet::test {

namespace {

// A live node's children are live nodes.
std::shared_ptr<LiveAXNode> findTitleFrom(const std::shared_ptr<AXTreeNode>& node,
                                          const QString& title, int depth) {
    if (node->loadAttributes().title == title)
        return std::static_pointer_cast<LiveAXNode>(node);
    if (depth > 14)
        return nullptr;
    for (const auto& child : node->children())
        if (auto found = findTitleFrom(child, title, depth + 1))
            return found;
    return nullptr;
}

} // namespace

std::shared_ptr<LiveAXNode> findByTitle(const std::shared_ptr<LiveAXNode>& root,
                                        const QString& title) {
    return findTitleFrom(root, title, 0);
}

} // namespace voxlet::test
