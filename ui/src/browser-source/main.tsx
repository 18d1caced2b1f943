import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserSource } from "./BrowserSource";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <BrowserSource />
    </StrictMode>,
  );
}
