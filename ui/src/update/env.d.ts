interface ImportMetaEnv {
  // Address of the published update manifest; set when building for another site.
  readonly VITE_UPDATE_MANIFEST_URL?: string;
}
