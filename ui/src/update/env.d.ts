interface ImportMetaEnv {
  // Address of the published update manifest; set when building for another site.
  readonly VITE_UPDATE_MANIFEST_URL?: string;
}

// The app's version from the repository's VERSION file (vite.config.ts).
declare const __APP_VERSION__: string;
