import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The browser-source page the app's own HTTP server serves to OBS: built after the app's page into
// the same dist/, with its own script and stylesheet, so the app's one-bundle build stays as it is.
export default defineConfig({
  plugins: [react()],
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: false,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      input: "browser-source.html",
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/browser-source.js",
        assetFileNames: "assets/browser-source[extname]",
      },
    },
  },
});
