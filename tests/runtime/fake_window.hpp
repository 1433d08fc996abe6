#pragma once

#include "webshell/app.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvin::testing {

// Stands in for a window of the window shell: it keeps the addresses it was told to load and,
// on request, refuses them the way a web view that has gone would.
class FakeWindow : public webshell::Window {
public:
    explicit FakeWindow(std::string label, std::optional<std::string> refusal = std::nullopt)
        : m_label(std::move(label))
        , m_refusal(std::move(refusal))
    {
    }
    const std::string& label() const override { return m_label; }
    webshell::Result<void> navigate(std::string_view url) override
    {
        if (m_refusal)
            return std::unexpected(*m_refusal);
        navigations.emplace_back(url);
        return {};
    }

    std::vector<std::string> navigations;

private:
    std::string m_label;
    std::optional<std::string> m_refusal;
};

class FakeWindows : public webshell::WindowRegistry {
public:
    FakeWindow& add(std::string label, std::optional<std::string> refusal = std::nullopt)
    {
        m_windows.push_back(std::make_unique<FakeWindow>(std::move(label), std::move(refusal)));
        return *m_windows.back();
    }
    webshell::Window* find(std::string_view label) const override
    {
        for (const auto& window : m_windows)
            if (window->label() == label)
                return window.get();
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<FakeWindow>> m_windows;
};

} // namespace quorvin::testing
