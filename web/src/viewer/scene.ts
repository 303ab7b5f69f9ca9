// The 3D view: the table and the pieces under a camera the mouse or a finger
// moves. Draws only when something changed.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { Extras, Field, Piece } from './core';
import { Marks } from './marks';
import { Pieces } from './pieces';
import { buildTable } from './table';

export class View {
  private readonly renderer: THREE.WebGLRenderer;
  private readonly scene = new THREE.Scene();
  private readonly camera = new THREE.PerspectiveCamera(40, 1, 10, 20000);
  private readonly controls: OrbitControls;
  private readonly pieces: Pieces;
  private readonly marks = new Marks();
  private readonly resize: ResizeObserver;
  private dirty = true;
  private frame = 0;

  // Throws when the browser cannot give a WebGL context.
  constructor(private readonly host: HTMLElement, private readonly field: Field, first: Piece[]) {
    // Smoothing costs four times the pixels; a high-density screen hardly needs it.
    this.renderer = new THREE.WebGLRenderer({ antialias: window.devicePixelRatio < 1.5, powerPreference: 'high-performance' });
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2));
    this.renderer.outputColorSpace = THREE.SRGBColorSpace;
    host.appendChild(this.renderer.domElement);
    this.scene.background = new THREE.Color(0x1b2330);
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x445566, 1.6));
    const sun = new THREE.DirectionalLight(0xffffff, 1.6);
    sun.position.set(field.width * 0.3, -field.height * 0.4, 2000);
    this.scene.add(sun);
    this.scene.add(buildTable(field));
    this.pieces = new Pieces(first);
    this.scene.add(this.pieces.group, this.marks.group);
    this.camera.up.set(0, 0, 1);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.target.set(field.width / 2, field.height / 2, 0);
    this.controls.maxPolarAngle = Math.PI * 0.48;
    this.controls.minDistance = 200;
    this.controls.maxDistance = 6000;
    this.controls.addEventListener('change', () => this.invalidate());
    this.resize = new ResizeObserver(() => this.fit(false));
    this.resize.observe(host);
    this.fit(true);
  }

  show(pieces: Piece[], extras: Extras): void {
    this.pieces.update(pieces);
    this.marks.update(extras, pieces);
    this.invalidate();
  }

  // Back to the starting view for the screen's shape.
  resetCamera(): void {
    this.fit(true);
  }

  dispose(): void {
    cancelAnimationFrame(this.frame);
    this.resize.disconnect();
    this.controls.dispose();
    this.renderer.dispose();
    this.renderer.domElement.remove();
  }

  private invalidate(): void {
    if (!this.dirty) {
      this.dirty = true;
      this.frame = requestAnimationFrame(() => this.draw());
    }
  }

  private draw(): void {
    this.dirty = false;
    this.renderer.render(this.scene, this.camera);
  }

  // A wide screen sees the table from its long side, a tall one from an end.
  private fit(placeCamera: boolean): void {
    const w = Math.max(1, this.host.clientWidth);
    const h = Math.max(1, this.host.clientHeight);
    this.renderer.setSize(w, h);
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
    if (placeCamera) {
      const { width, height } = this.field;
      const vfov = (this.camera.fov * Math.PI) / 180;
      const hfov = 2 * Math.atan(Math.tan(vfov / 2) * this.camera.aspect);
      const cx = width / 2;
      const cy = height / 2;
      if (w >= h) {
        const across = height * 1.2;
        const deep = width * 1.3;
        const d = Math.max(across / 2 / Math.tan(hfov / 2), deep / 2 / Math.tan(vfov / 2));
        this.camera.position.set(cx + d * 0.62, cy, d * 0.8);
      } else {
        // Room at the top for the score plate.
        const across = width * 1.15;
        const deep = height * 1.4;
        const d = Math.max(across / 2 / Math.tan(hfov / 2), deep / 2 / Math.tan(vfov / 2));
        this.camera.position.set(cx, cy - d * 0.35 + height * 0.06, d * 0.94);
        this.controls.target.set(cx, cy + height * 0.06, 0);
      }
      if (w >= h) this.controls.target.set(cx, cy, 0);
      this.controls.update();
    }
    this.dirty = false;
    this.invalidate();
  }
}
