// The baseline of the whole-process benchmark: a bare Dear ImGui window with
// the overlay's GLFW hints and size, drawing one big line of text every
// frame, paced to the monitor's refresh rate (60 Hz when unknown) like the
// overlay. Runs until it is closed or sent SIGTERM.
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "bench/anchor_window.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    double period = 1.0 / 60;
    GLFWwindow* window = openAnchorWindow("bare ImGui window", period);
    if (!window) return 1;

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");

    double next = nowSeconds();
    unsigned frame = 0;
    while (!glfwWindowShouldClose(window) && !g_stop) {
        for (double left = next - nowSeconds(); left > 0; left = next - nowSeconds()) glfwWaitEventsTimeout(left);
        glfwPollEvents();
        next = nowSeconds() + period;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        char line[32];
        std::snprintf(line, sizeof line, "%u", ++frame);
        ImGui::GetBackgroundDrawList()->AddText(nullptr, 240.0f, ImVec2(200, 300), IM_COL32(255, 153, 0, 255),
                                                line);
        ImGui::Render();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.114f, 0.114f, 0.125f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
