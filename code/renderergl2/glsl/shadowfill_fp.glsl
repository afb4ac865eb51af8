// shadowfill: only the depth counts; the colour is opaque black.
varying vec3 var_Position;

void main()
{
	gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
}
