// Build of the pages: one script bundle and one stylesheet under /assets, index.html without inline code.
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The page's two tags carry an explicit empty crossorigin attribute.
function explicitCrossorigin(): Plugin {
  return {
    name: "tavrin-explicit-crossorigin",
    enforce: "post",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        return html.replace(/ crossorigin(?=[\s>])/g, ' crossorigin=""');
      },
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [explicitCrossorigin()],
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
      // React Router marks its modules "use client"; that directive has no meaning in one bundle.
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    // The suite shares the machine with the native build and tests: room for a loaded scheduler.
    testTimeout: 15_000,
    include: ["tests/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
